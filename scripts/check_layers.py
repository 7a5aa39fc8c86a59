#!/usr/bin/env python3
"""Fails when a source or header includes a header it may not use.

Every file under zulframework/, platform/ and zulserver/ belongs to the
component whose path prefix in LAYERS matches it longest. A file may include
  - headers of its own component,
  - public headers of components of a lower layer,
  - public headers of the components of its own layer that it declares in `uses`.
Headers outside the public include trees, or in an internal/ folder of one,
belong to their component alone. Quoted includes are resolved the way the build
resolves them (next to the file, then the include trees); includes that resolve
to no file of the tree (system and outside libraries) are not checked.

A new component is one line in LAYERS: component(name, layer, folder, uses).
Usage: scripts/check_layers.py [ROOT]   (exit status 1 on a violation)
"""
import os
import re
import sys

INCLUDE_ROOTS = ["zulframework/include", "platform/include", "zulserver/include"]


def component(name, layer, folder, uses=()):
    """A framework component: sources in zulframework/<folder>/, public headers
    in zulframework/include/<folder>/."""
    return (name, layer, ["zulframework/%s/" % folder, "zulframework/include/%s/" % folder], list(uses))


# (component, layer, path prefixes, same-layer components it may use); lowest layer first.
LAYERS = [
    ("zulplatform", 0, ["platform/win32/", "platform/include/win32/"], []),
    ("qvmxstd2", 0, ["platform/qvmxstd2/", "platform/include/qvmxstd2/"], []),
    # The record descriptors are the core's, under the serialization header path.
    ("omu_core", 1, ["zulframework/omu/system/", "zulframework/include/omu/",
                     "zulframework/include/omu/serialization/descriptor/"], []),
    component("omu_serialization", 2, "omu/serialization"),
    component("omu_threading", 3, "omu/threading"),
    component("omu_tracer", 3, "omu/tracer", uses=["omu_threading"]),
    component("omu_registries", 3, "omu/registries", uses=["omu_remoting"]),
    component("omu_cache", 3, "omu/cache"),
    component("omu_xml_storage", 3, "omu/storage/xml"),
    component("omu_json_storage", 3, "omu/storage/json"),
    component("omu_registry_storage", 3, "omu/storage/registry"),
    component("omu_data_storage", 3, "omu/storage/data_storage"),
    component("omu_scheduler", 3, "omu/scheduler", uses=["omu_threading"]),
    component("omu_remoting", 3, "omu/remoting",
              uses=["omu_threading", "omu_scheduler"]),
    ("zulnet_records", 3, ["zulframework/net/records/", "zulframework/include/zulframework/records/"], []),
    ("zulnet", 4, ["zulframework/net/", "zulframework/include/asyncio/", "zulframework/include/zulframework/"], []),
    ("zulmodule", 5, ["zulframework/module/",
                      "zulframework/include/omu/module/class_lookup.h",
                      "zulframework/include/omu/metainfo/descriptor_sets.h",
                      "zulframework/include/zulframework/locator/",
                      "zulframework/include/zulframework/tracing/"], []),
    ("zulserver", 6, ["zulserver/"], []),
]

SCANNED = ("zulframework", "platform", "zulserver")
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def owner(path):
    """(name, layer, uses) of the component that path belongs to, or None."""
    best = None
    for name, layer, prefixes, uses in LAYERS:
        for prefix in prefixes:
            if path.startswith(prefix) and (best is None or len(prefix) > best[0]):
                best = (len(prefix), name, layer, uses)
    return best[1:] if best else None


def is_public(path):
    return any(path.startswith(r + "/") for r in INCLUDE_ROOTS) and "/internal/" not in path


def resolve(root, including, target):
    for base in [os.path.dirname(including)] + INCLUDE_ROOTS:
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def check(root):
    problems = []
    for top in SCANNED:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for file_name in sorted(files):
                if not file_name.endswith(EXTENSIONS):
                    continue
                path = os.path.relpath(os.path.join(folder, file_name), root)
                mine = owner(path)
                if mine is None:
                    problems.append("%s: belongs to no component (add it to LAYERS)" % path)
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        header = resolve(root, path, match.group(1))
                        if header is None:
                            continue
                        theirs = owner(header)
                        if theirs is None or theirs[0] == mine[0]:
                            continue
                        where = "%s:%d: includes %s (%s, layer %d)" % (path, number, header, theirs[0], theirs[1])
                        if not is_public(header):
                            problems.append("%s, an internal header of another component" % where)
                        elif theirs[1] > mine[1]:
                            problems.append("%s from a lower layer (%s, layer %d)" % (where, mine[0], mine[1]))
                        elif theirs[1] == mine[1] and theirs[0] not in mine[2]:
                            problems.append("%s, not declared in the uses of %s" % (where, mine[0]))
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(os.path.abspath(root))
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print("layering check: %d violation(s); see docs/architecture.md" % len(problems), file=sys.stderr)
        return 1
    print("layering check: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
