#pragma once

// A long thread for the transcript's tests and benchmark: user questions and
// assistant Markdown replies in turn, a tool call in every third reply, a new
// day every hundred messages.

#include "OrvelBramil/Conversation/ChatMessage.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

namespace orvel::test {

inline QList<ChatMessage> longThread(int count) {
    QList<ChatMessage> messages;
    const QDateTime start = QDateTime::fromString(QStringLiteral("2025-03-01T09:00:00Z"), Qt::ISODate);
    for (int i = 0; i < count; ++i) {
        ChatMessage message;
        message.id = QUuid::createUuid();
        // A new day every hundred messages, so separators are part of the list.
        message.createdAt = start.addSecs(qint64(i) * 900);
        if (i % 2 == 0) {
            message.role = ChatRole::User;
            message.parts = {ChatTextPart{QStringLiteral("text"),
                                          QStringLiteral("Question %1: what changed in the budget since last week?").arg(i),
                                          ChatTextState::Done}};
        } else {
            message.role = ChatRole::Assistant;
            ChatParts parts;
            if (i % 6 == 1) {
                ChatToolPart tool;
                tool.type = QStringLiteral("tool-listTabs");
                tool.toolCallId = QStringLiteral("call-%1").arg(i);
                tool.toolName = QStringLiteral("listTabs");
                tool.state = ChatToolState::OutputAvailable;
                tool.inputJSON = QStringLiteral("{}");
                tool.outputJSON = QStringLiteral("[]");
                parts.append(tool);
            }
            parts.append(ChatTextPart{
                QStringLiteral("text"),
                QStringLiteral("Here is what I found for **step %1**:\n\n- the *forecast* grew by `4%`\n- two rows were "
                               "added to the sheet\n\nI can update the [summary](https://example.com/%1) next.")
                    .arg(i),
                ChatTextState::Done});
            message.parts = parts;
        }
        messages.append(message);
    }
    return messages;
}

}  // namespace orvel::test
