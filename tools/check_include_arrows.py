#!/usr/bin/env python3
"""Checks that every include in src/ runs along the arrows of the layers:
ui, cli -> app -> the core modules -> platform, and that Qt and OS headers
stay where they belong. Prints each wrong-way include and exits 1 when there
is one; used by CTest, and by hand on any source tree:
    check_include_arrows.py <src folder>
"""
import os
import re
import sys

CORE = ["core", "logging", "security", "persistence", "discovery", "backup", "mail", "transfer"]
# What each folder may include besides itself (the platform layer is below all).
ALLOWED = {
    "platform": set(),
    "core": {"platform"},
    "logging": {"core", "platform"},
    "security": {"logging", "core", "platform"},
    "persistence": {"security", "logging", "core", "platform"},
    "discovery": {"logging", "core", "platform"},
    "backup": {"logging", "core", "platform"},
    "mail": {"logging", "core", "platform"},
    "transfer": {"logging", "core", "platform"},
    "app": set(CORE) | {"platform"},
    "cli": {"app"} | set(CORE) | {"platform"},
    "ui": {"app"} | set(CORE) | {"platform"},
}
OS_HEADERS = re.compile(
    r"^(windows\.h|winsock2?\.h|ws2tcpip\.h|shlobj\.h|bcrypt\.h|wincrypt\.h|dpapi\.h|tlhelp32\.h|"
    r"unistd\.h|fcntl\.h|spawn\.h|dirent\.h|pwd\.h|dlfcn\.h|netdb\.h|poll\.h|sys/.*|linux/.*|netinet/.*|arpa/.*)$",
    re.IGNORECASE)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(relative):
    parts = relative.split(os.sep)
    return parts[0] if parts else ""


def check(src):
    problems = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".hpp")):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src)
            folder = folder_of(relative)
            if folder not in ALLOWED:
                continue
            os_folder = relative.startswith(os.path.join("platform", "win32")) or relative.startswith(
                os.path.join("platform", "posix"))
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    bracket, header = m.groups()
                    where = f"{relative}:{number}: {header}"
                    # Every library publishes the same include root, so
                    # "app/X.h" and <app/X.h> reach the same file.
                    target = header.split("/")[0] if "/" in header else ""
                    if target in ALLOWED and target != folder and target not in ALLOWED[folder]:
                        problems.append(f"{where}: {folder} may not include {target}")
                    elif bracket == "<":
                        if header.startswith("Q") and folder != "ui":
                            problems.append(f"{where}: Qt header outside ui")
                        elif OS_HEADERS.match(header) and not os_folder:
                            problems.append(f"{where}: OS header outside platform/win32 and platform/posix")
    return problems


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    problems = check(os.path.abspath(src))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the arrows")
        return 1
    print("includes follow the arrows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
