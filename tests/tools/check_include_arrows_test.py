#!/usr/bin/env python3
"""The include-arrows check on small source trees: each wrong-way include it
must reject, and a tree whose includes follow the arrows."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "check_include_arrows.py")


def run(files):
    with tempfile.TemporaryDirectory() as src:
        for relative, text in files.items():
            path = os.path.join(src, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True)
        return done.returncode, done.stdout


GOOD = {
    "ui/Window.cpp": '#include "app/RunOwner.h"\n#include "backup/EngineTable.h"\n#include <QWidget>\n',
    "app/RunOwner.cpp": '#include "persistence/ConfigManager.h"\n#include "mail/MailManager.h"\n',
    "backup/EngineTable.cpp": '#include "logging/Logger.h"\n#include "platform/Process.h"\n#include <vector>\n',
    "platform/posix/Process.cpp": "#include <unistd.h>\n#include <sys/wait.h>\n",
    "platform/win32/Process.cpp": "#include <windows.h>\n",
}

WRONG = [
    ("backup/EngineTable.cpp", '#include "app/RunOwner.h"\n', "backup may not include app"),
    ("backup/EngineTable.cpp", "#include <app/RunOwner.h>\n", "backup may not include app"),
    ("backup/EngineTable.cpp", '#include "persistence/ConfigManager.h"\n', "backup may not include persistence"),
    ("core/StrUtils.cpp", '#include "logging/Logger.h"\n', "core may not include logging"),
    ("app/RunOwner.cpp", '#include "ui/MainForm.h"\n', "app may not include ui"),
    ("app/RunOwner.cpp", '#include "cli/KestrivoCli.h"\n', "app may not include cli"),
    ("cli/Main.cpp", '#include "ui/MainForm.h"\n', "cli may not include ui"),
    ("logging/Logger.cpp", "#include <QString>\n", "Qt header outside ui"),
    ("app/RunOwner.cpp", "#include <QObject>\n", "Qt header outside ui"),
    ("discovery/Scan.cpp", "#include <sys/stat.h>\n", "OS header outside platform"),
    ("platform/Process.cpp", "#include <windows.h>\n", "OS header outside platform"),
]


def main():
    failures = []
    code, out = run(GOOD)
    if code != 0:
        failures.append(f"a tree along the arrows was rejected:\n{out}")
    for path, line, reason in WRONG:
        files = dict(GOOD)
        files[path] = files.get(path, "") + line
        code, out = run(files)
        if code != 1 or reason not in out or path.replace("/", os.sep) not in out:
            failures.append(f"{path} with {line.strip()} was not rejected for '{reason}':\n{out}")
    for failure in failures:
        print(failure)
    print(f"{len(WRONG) + 1 - len(failures)} of {len(WRONG) + 1} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
