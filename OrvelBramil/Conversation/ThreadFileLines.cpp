/*
 * Scans a JSON object byte by byte with a small state machine and keeps little more than its
 * top-level "createdAt" and "role" strings, so memory stays bounded however long the line is. feed
 * hands each byte to take, which moves expect_ along, and endTopLevelString files each finished
 * key or value. All progress lives in the object, so a piece may end anywhere, even between a
 * backslash and the character it escapes. Nothing resets that progress: each line needs a fresh
 * MessageSkim.
 */
#include "OrvelBramil/Conversation/ThreadFileLines.h"

#include "OrvelBramil/Foundation/IsoDate.h"

namespace orvel {

namespace {

// Longer than any date or role: a longer value is neither.
constexpr qsizetype kLongestKeptText = 64;

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void MessageSkim::feed(QByteArrayView piece) {
    for (const char c : piece) {
        if (expect_ == Expect::failed)
            return;
        take(c);
    }
}

void MessageSkim::take(char c) {
    if (inString_) {
        if (escaped_) {
            escaped_ = false;
        } else if (c == '\\') {
            // A nested string may set escapes_ too; startString clears it before the next
            // top-level string.
            escaped_ = escapes_ = true;
        } else if (c == '"') {
            inString_ = false;
            if (depth_ == 0)
                endTopLevelString();
            return;
        }
        // text_ stops at 65 bytes, one past the limit, so a value of exactly 64 can be told from
        // one cut short.
        if (depth_ == 0 && text_.size() <= kLongestKeptText)
            text_ += c;
        return;
    }
    // For the value [{"b":1}] depth_ goes 1, 2, 1, 0, and only then is a comma or the closing
    // brace expected.
    if (depth_ > 0) {
        if (c == '"')
            inString_ = true;
        else if (c == '{' || c == '[')
            ++depth_;
        else if ((c == '}' || c == ']') && --depth_ == 0)
            expect_ = Expect::comma;
        return;
    }
    // The separator must be acted on here, as it is not seen again: in 12} the brace also closes
    // the object.
    if (expect_ == Expect::scalar) {
        // A number, true, false or null runs to the next separator.
        if (c == ',')
            expect_ = Expect::key;
        else if (c == '}')
            expect_ = Expect::closed;
        else if (isJsonSpace(c))
            expect_ = Expect::comma;
        return;
    }
    if (isJsonSpace(c))
        return;
    auto startString = [&] {
        inString_ = true;
        escapes_ = false;
        text_.clear();
    };
    switch (expect_) {
    case Expect::open: expect_ = c == '{' ? Expect::firstKey : Expect::failed; break;
    // A closing brace is taken only before the first key: {} closes, {"a":1,} fails.
    case Expect::firstKey:
    case Expect::key:
        if (c == '"')
            startString();
        else
            expect_ = c == '}' && expect_ == Expect::firstKey ? Expect::closed : Expect::failed;
        break;
    case Expect::colon: expect_ = c == ':' ? Expect::value : Expect::failed; break;
    case Expect::value:
        if (c == '"') {
            startString();
        } else if (c == '{' || c == '[') {
            depth_ = 1;
        } else if (c == ',' || c == '}' || c == ']' || c == ':') {
            expect_ = Expect::failed;
        } else {
            expect_ = Expect::scalar;
        }
        break;
    case Expect::comma:
        if (c == ',')
            expect_ = Expect::key;
        else
            expect_ = c == '}' ? Expect::closed : Expect::failed;
        break;
    // Any byte but white space after the closing brace lands here, and both accessors then return
    // nothing.
    case Expect::scalar:
    case Expect::closed:
    case Expect::failed: expect_ = Expect::failed; break;
    }
}

void MessageSkim::endTopLevelString() {
    if (expect_ == Expect::firstKey || expect_ == Expect::key) {
        // An escaped key becomes empty, so it matches neither name below.
        key_ = escapes_ ? QByteArray() : text_;
        expect_ = Expect::colon;
        return;
    }
    // A string value.
    std::optional<QByteArray> value;
    if (!escapes_ && text_.size() <= kLongestKeptText)
        value = text_;
    // When a member is repeated the last one counts, even if its value is unusable and clears an
    // earlier good one.
    if (key_ == "createdAt")
        createdAt_ = value;
    else if (key_ == "role")
        role_ = value;
    expect_ = Expect::comma;
}

std::optional<QDateTime> MessageSkim::createdAt() const {
    if (expect_ != Expect::closed || !createdAt_)
        return std::nullopt;
    return parseIsoDate(QString::fromLatin1(*createdAt_));
}

std::optional<ChatRole> MessageSkim::role() const {
    if (expect_ != Expect::closed || !role_)
        return std::nullopt;
    for (const ChatRole role : {ChatRole::User, ChatRole::Assistant, ChatRole::System}) {
        if (roleString(role).toLatin1() == *role_)
            return role;
    }
    return std::nullopt;
}

}  // namespace orvel
