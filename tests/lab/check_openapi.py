#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks real replies of the network API against docs/openapi.yaml: every
# reply's path and method must be described, its status listed, and a JSON
# body must match the schema of that status.
#   check_openapi.py OPENAPI.yaml REPLIES.json
# REPLIES.json: [{"method": "GET", "path": "/api/v1/devices", "status": 200, "body": "..."}]
import json
import re
import sys
import warnings

import jsonschema
import yaml


def main():
    warnings.simplefilter("ignore", DeprecationWarning)
    api = yaml.safe_load(open(sys.argv[1], encoding="utf-8"))
    replies = json.load(open(sys.argv[2], encoding="utf-8"))
    templates = []
    for path in api["paths"]:
        pattern = "^" + re.sub(r"\{[^}]+\}", "[^/]+", path) + "$"
        templates.append((re.compile(pattern), path))
    failures = []
    for r in replies:
        path = r["path"].split("?")[0]
        found = [p for rx, p in templates if rx.match(path)]
        where = f'{r["method"]} {r["path"]} {r["status"]}'
        if not found and r["status"] != 404:
            failures.append(f"{where}: path not described")
            continue
        # An unknown path's 404 is the transport's: its body is an error.
        op = api["paths"][found[0]].get(r["method"].lower()) if found else None
        if op is None:
            # A wrong method's 405 is the transport's: its body is an error.
            if r["status"] in (404, 405):
                schema = api["components"]["schemas"]["Error"]
            else:
                failures.append(f"{where}: method not described")
                continue
        else:
            response = op["responses"].get(str(r["status"]))
            if response is None:
                failures.append(f"{where}: status not described")
                continue
            if "$ref" in response:
                response = api["components"]["responses"][response["$ref"].split("/")[-1]]
            content = response.get("content", {})
            if "application/json" not in content:
                continue
            schema = content["application/json"]["schema"]
        try:
            body = json.loads(r["body"])
        except ValueError:
            failures.append(f"{where}: body is not JSON: {r['body'][:80]}")
            continue
        resolver = jsonschema.RefResolver(base_uri="", referrer=api)
        try:
            jsonschema.validate(body, schema, resolver=resolver)
        except jsonschema.ValidationError as e:
            failures.append(f"{where}: {e.message} at {list(e.absolute_path)}")
    for f in failures:
        print(f)
    print(f"openapi: {len(replies)} replies checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
