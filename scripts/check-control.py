#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Validates control-socket lines against docs/control.schema.json.

    check-control.py SCHEMA FILE...

A FILE is docs/control.md (its code blocks) or a transcript of a session.
Lines "> {...}" are requests and "< {...}" the lines that came back; a
```json block of control.md is one reply, event or import question. Each
line that came back is checked as an event (it has "event"), an error reply
("ok": false) or the reply of the request before it; a request is checked
when it was answered "ok": true (a refused one may break the rules on
purpose). Every line must be complete JSON: an example shortened with "..."
fails. Exits 1 with each failure listed.
"""
import json
import sys

import jsonschema


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    defs = schema["$defs"]

    def validator(*refs):
        return cls({"allOf": [{"$ref": "#/$defs/" + r} for r in refs], "$defs": defs})

    request = validator("request")
    error = validator("error")
    event = validator("event")
    question = validator("importQuestion")
    replies = {name: validator("ok", "replies/" + name) for name in defs["replies"] if name != "empty"}

    failures, checked = [], 0

    def check(v, value, where, what):
        nonlocal checked
        checked += 1
        problems = sorted(v.iter_errors(value), key=lambda e: list(e.absolute_path))
        for p in problems[:3]:
            # Of a oneOf, the branch that got deepest into the value says what is wrong.
            while p.context:
                p = max(p.context, key=lambda e: len(e.absolute_path))
            path = "/".join(str(x) for x in p.absolute_path) or "(top)"
            failures.append(f"{where}: {what}: at {path}: {p.message[:300]}")

    def came_back(value, where, asked):
        if not isinstance(value, dict):
            failures.append(f"{where}: not a JSON object")
        elif "event" in value:
            check(event, value, where, "event")
        elif value.get("ok") is False:
            check(error, value, where, "error reply")
        elif "question" in value:
            check(question, value, where, "import question")
        elif asked is None:
            failures.append(f"{where}: a reply without a request before it")
        else:
            name = asked[0].get("request")
            if name not in replies:
                failures.append(f"{where}: a reply to {name!r}, which the schema does not describe")
                return
            check(replies[name], value, where, f"reply to {name}")
            if not asked[2]:
                check(request, asked[0], asked[1], "request")
                asked[2] = True

    for path in argv[2:]:
        markdown = path.endswith(".md")
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        fence, block, asked = None, [], None
        for n, line in enumerate(lines, 1):
            where = f"{path}:{n}"
            if markdown and line.startswith("```"):
                if fence is None:
                    fence, block, start = line[3:].strip(), [], n
                else:
                    if fence == "json":
                        try:
                            came_back(json.loads("\n".join(block)), f"{path}:{start}", None)
                        except json.JSONDecodeError as e:
                            failures.append(f"{path}:{start}: not JSON: {e}")
                    fence = None
                continue
            if markdown and fence is None:
                continue
            if fence == "json":
                block.append(line)
                continue
            if not (line.startswith("> ") or line.startswith("< ")):
                continue
            try:
                value = json.loads(line[2:])
            except json.JSONDecodeError as e:
                failures.append(f"{where}: not complete JSON ({e}): {line[:120]}")
                continue
            if line[0] == ">":
                asked = [value, where, False] if isinstance(value, dict) else None
            else:
                came_back(value, where, asked)

    for f in failures:
        print(f)
    print(f"{checked} lines checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
