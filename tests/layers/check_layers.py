#!/usr/bin/env python3
"""Every include in src/ points to the same folder or a lower one.

The folders of each library, lowest first; a folder may include from its own
level or any level below, never above. kalimbara_core never includes gui/.
"""
import pathlib
import re
import sys

LEVELS = [
    ["core/foundation"],
    ["core/settings", "core/engine"],
    ["core/client"],
    ["core/state"],
    ["core/api"],
    ["core/account", "core/audio", "core/upgrade"],
    ["core/telephony"],
    ["core/startup"],
    ["artwork", "gui/chrome", "gui/audio"],
    ["gui/incoming_call", "gui/pages", "gui/audio_wizard", "gui/upgrade"],
    ["gui/main_window"],
    ["gui/startup"],
    ["app"],
]
LEVEL_OF = {folder: index for index, folders in enumerate(LEVELS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(path):
    parts = pathlib.PurePosixPath(path).parts
    for length in (2, 1):
        candidate = "/".join(parts[:length])
        if candidate in LEVEL_OF:
            return candidate
    return None


def main():
    source = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = []
    for file in sorted(source.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        relative = file.relative_to(source).as_posix()
        own = folder_of(relative)
        if own is None:
            if relative.startswith("front/"):
                # The command shares no code with the program either.
                for included in INCLUDE.findall(file.read_text()):
                    faults.append(f"{relative}: includes {included}; the command includes nothing of the program")
            elif not relative.startswith("launcher/"):
                faults.append(f"{relative}: in no known folder")
            else:
                # The launcher shares no code with the program but the brand's drawing.
                for included in INCLUDE.findall(file.read_text()):
                    if not included.startswith(("launcher/", "artwork/")):
                        faults.append(f"{relative}: includes {included}; the launcher includes only its own files")
            continue
        for included in INCLUDE.findall(file.read_text()):
            target = folder_of(included)
            if target is None:
                faults.append(f"{relative}: includes {included}, which is in no known folder")
            elif LEVEL_OF[target] > LEVEL_OF[own]:
                faults.append(f"{relative}: includes {included} from the higher folder {target}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
