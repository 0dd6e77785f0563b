#!/usr/bin/env python3
"""Checks the application manifest of the Windows command, as pefile reads it.

- The image holds one manifest resource, ID 1: the one Windows reads when
  it starts the program.
- Its XML declares long-path awareness, runs as the invoking user, and
  claims no active code page (the module's names go through the ANSI code
  page, which a UTF-8 claim would change).
"""
import sys
import xml.etree.ElementTree as ElementTree

import pefile

RT_MANIFEST = 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def manifests(path):
    """(id, bytes) of each manifest resource of the image."""
    image = pefile.PE(path)
    found = []
    resources = getattr(image, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                found.append((name.id, image.get_data(data.OffsetToData, data.Size)))
    return found


def problems_of(xml_bytes):
    problems = []
    root = ElementTree.fromstring(xml_bytes)
    if root.tag != ASM_V1 + "assembly" or root.get("manifestVersion") != "1.0":
        problems.append(f"root element {root.tag} {root.attrib}")
    aware = root.findall(f"{ASM_V3}application/{ASM_V3}windowsSettings/{SETTINGS_2016}longPathAware")
    if [element.text.strip().lower() for element in aware] != ["true"]:
        problems.append(f"longPathAware: {[element.text for element in aware]}")
    levels = root.findall(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                          f"{ASM_V3}requestedExecutionLevel")
    if [level.get("level") for level in levels] != ["asInvoker"]:
        problems.append(f"execution levels: {[level.attrib for level in levels]}")
    code_pages = [element for element in root.iter() if element.tag.endswith("}activeCodePage")]
    if code_pages:
        problems.append(f"claims a code page: {[element.text for element in code_pages]}")
    return problems


def main():
    path = sys.argv[1]
    found = manifests(path)
    problems = []
    if [resource_id for resource_id, _ in found] != [1]:
        problems.append(f"manifest resources {[resource_id for resource_id, _ in found]}, not [1]")
    for _, xml_bytes in found:
        problems += problems_of(xml_bytes)
    for problem in problems:
        print(problem)
    print(f"{path}: {len(found)} manifests, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
