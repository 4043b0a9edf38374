#!/usr/bin/env python3
"""The layout check fails on every forbidden include, in every form, and passes what is allowed."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import include_rooms  # noqa: E402


def tree(files):
    """A temporary tree of `files` (path -> text); returns the folder object (keep it alive)."""
    folder = tempfile.TemporaryDirectory()
    for rel, text in files.items():
        path = pathlib.Path(folder.name) / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return folder


class IncludeRooms(unittest.TestCase):
    BASE = {
        "form/Main.h": "",
        "drivers/Zipapi.h": "",
        "app/Program.h": "",
        "archivers/common/errors.h": "",
        "archivers/zip/zip_reader.h": "",
        "archivers/lzh/lzh_header.h": "",
        "archivers/dll/common/job_runner.h": "",
    }

    def faults(self, extra):
        folder = tree({**self.BASE, **extra})
        with folder:
            return include_rooms.faults_of(folder.name)

    def test_forbidden_includes_fail_in_every_form(self):
        cases = [
            ("a lower room a higher one", "form/Bad.cpp", '#include "app/Program.h"'),
            ("angle brackets", "form/Bad.cpp", "#include <app/Program.h>"),
            ("a path from the file's folder", "form/Bad.cpp", '#include "../app/Program.h"'),
            ("the settings a driver", "settings/Bad.cpp", '#include "drivers/Zipapi.h"'),
            ("the dialogs a driver", "dialogs/Bad.cpp", '#include "drivers/Zipapi.h"'),
            ("the tool an engine", "app/Bad.cpp", '#include "archivers/zip/zip_reader.h"'),
            ("the tool the engines' floor", "jobs/Bad.cpp", '#include "archivers/common/errors.h"'),
            ("an engine another", "archivers/zip/bad.cpp", '#include "archivers/lzh/lzh_header.h"'),
            ("an engine another, relative", "archivers/zip/bad.cpp", '#include "../lzh/lzh_header.h"'),
            ("an engine the tool", "archivers/zip/bad.cpp", '#include "form/Main.h"'),
            ("an engine a DLL layer", "archivers/zip/bad.cpp", '#include "archivers/dll/common/job_runner.h"'),
            ("the floor an engine", "archivers/common/bad.cpp", '#include "archivers/zip/zip_reader.h"'),
        ]
        for what, path, line in cases:
            with self.subTest(what):
                faults = self.faults({path: line + "\n"})
                self.assertEqual(len(faults), 1, faults)
                self.assertIn("may not include", faults[0])

    def test_a_circle_fails(self):
        faults = self.faults({
            "archivers/common/a.h": "", "archivers/common/a.cpp": '#include "archivers/common/b.h"\n',
            "archivers/common/b.h": "", "archivers/common/b.cpp": '#include "a.h"\n',
        })
        self.assertEqual(faults, ["include circle: archivers/common/a <-> archivers/common/b"])

    def test_allowed_includes_pass(self):
        self.assertEqual(self.faults({
            "app/Good.cpp": '#include "form/Main.h"\n#include <windows.h>\n',
            "archivers/zip/good.cpp": '#include "archivers/common/errors.h"\n#include "zip_reader.h"\n'
                                      '#include "LzmaDec.h"\n',
            "archivers/dll/zip32j/good.cpp": '#include "archivers/zip/zip_reader.h"\n'
                                            '#include "archivers/dll/common/job_runner.h"\n',
        }), [])


if __name__ == "__main__":
    unittest.main()
