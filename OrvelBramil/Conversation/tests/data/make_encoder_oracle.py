#!/usr/bin/env python3
# Writes encoder_oracle.jsonl: the stored form of the sample values that
# ChatMessageTests.cpp builds (same order, same content), as Python's json module
# writes them with sorted keys and "/" escaped. Run from this folder:
#   python3 make_encoder_oracle.py
import json

def dump(v):
    return json.dumps(v, sort_keys=True, separators=(",", ":"), ensure_ascii=False).replace("/", "\\/")

ask = {
    "questions": [
        {"question": "Which colour?", "options": [
            {"label": "Blue", "description": "Like the sky / sea"},
            {"label": "Red"}]},
        {"question": "Sure?", "options": []},
    ],
    "answers": ["Blue", "ja \u2014 sicher"],
}
samples = [
    {
        "id": "3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D",
        "role": "assistant",
        "createdAt": "2025-03-01T09:30:00Z",
        "parts": [
            {"type": "step-start"},
            {"type": "reasoning", "text": "Think \"twice\" \\ once", "state": "streaming"},
            {"type": "reasoning", "text": "no state"},
            {"type": "text", "text": "Gr\u00fc\u00dfe \u2014 \u65e5\u672c \U0001F600 a/b\n\ttab \u0001 \u2028", "state": "done"},
            {"type": "tool-ask_question", "toolCallId": "call_1", "toolName": "ask_question",
             "state": "approval-requested", "question": ask},
            {"type": "tool", "toolCallId": "call/2", "toolName": "read_tab", "state": "output-available",
             "inputJSON": "{\"tabID\":\"x/y\"}", "outputJSON": "{\"text\":\"<\\/p>\"}"},
            {"type": "tool-run_command", "toolCallId": "c3", "toolName": "run_command",
             "state": "output-error", "errorText": "No such file"},
            {"type": "tool-browserClick", "toolCallId": "c4", "toolName": "browserClick",
             "state": "input-streaming", "inputJSON": "{}"},
        ],
    },
    {"id": "00000000-0000-4000-8000-00000000000A", "role": "user",
     "createdAt": "1999-12-31T23:59:59Z", "parts": []},
    [
        {"id": "3F2B8C1A-7D4E-4A9B-8C6D-1E2F3A4B5C6D", "title": "Plans / ideas \u00e9t\u00e9",
         "updatedAt": "2025-03-01T09:30:00Z"},
        {"id": "00000000-0000-4000-8000-00000000000B", "title": "New chat",
         "updatedAt": "2026-01-02T03:04:05Z"},
    ],
    [],
]
with open("encoder_oracle.jsonl", "w", encoding="utf-8", newline="\n") as out:
    for v in samples:
        out.write(dump(v) + "\n")
