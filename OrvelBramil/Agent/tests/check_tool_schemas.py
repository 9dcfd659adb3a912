#!/usr/bin/env python3
"""Checks the tool definitions printed by `orvel-agent-tools --dump-tools`:
34 tools, every input schema valid against the JSON Schema metaschema, and the
typographic apostrophes and ellipsis kept in the descriptions."""
import json
import subprocess
import sys

import jsonschema

tools = json.loads(subprocess.run([sys.argv[1], "--dump-tools"], check=True, capture_output=True).stdout)
failures = []
if len(tools) != 34:
    failures.append(f"expected 34 tools, got {len(tools)}")
for tool in tools:
    try:
        jsonschema.Draft202012Validator.check_schema(tool["inputSchema"])
        jsonschema.Draft7Validator.check_schema(tool["inputSchema"])
    except jsonschema.SchemaError as error:
        failures.append(f"{tool['name']}: {error.message}")
    if tool["type"] != "function" or tool["inputSchema"].get("type") != "object":
        failures.append(f"{tool['name']}: not a function with an object schema")
apostrophes = [i + 1 for i, tool in enumerate(tools) if "\u2019" in tool["description"]]
ellipses = [i + 1 for i, tool in enumerate(tools) if "\u2026" in tool["description"]]
if apostrophes != [3, 8, 9, 11, 25, 30]:
    failures.append(f"U+2019 in descriptions {apostrophes}, expected [3, 8, 9, 11, 25, 30]")
if ellipses != [4]:
    failures.append(f"U+2026 in descriptions {ellipses}, expected [4]")
if "'" in "".join(tool["description"] for tool in tools):
    failures.append("a straight apostrophe in a description")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
