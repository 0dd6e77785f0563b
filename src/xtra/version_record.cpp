// The module's version record, kept as key=value lines in a section of its
// own so that it can be read from the file without loading the module. The
// Windows build carries the same entries in ferrodex.rc.
#include "ferrodex_version.h"

namespace {

[[gnu::section(".ferrodex.version"), gnu::used, gnu::retain]] const char kVersionRecord[] =
    "[040904b0]\n"
    "Comments=Random-access binary file input and output for Lingo scripts\n"
    "CompanyName=Ferrodex\n"
    "FileDescription=Ferrodex Xtra, called from Macromedia Director 5 and later (16-bit "
    "version)\n"
    "FileVersion=" FERRODEX_FILE_VERSION_TEXT
    "\n"
    "InternalName=FERRODEX\n"
    "LegalCopyright=Copyright (C) 2026 Ferrodex\n"
    "LegalTrademarks=Macromedia and Director are trademarks of their owners\n"
    "OriginalFilename=Ferrodex.x16\n"
    "PrivateBuild=Built by the Ferrodex project\n"
    "ProductName=Ferrodex\n"
    "ProductVersion=" FERRODEX_FILE_VERSION_TEXT
    "\n"
    "SpecialBuild=Release " FERRODEX_RELEASE_TEXT " of " FERRODEX_RELEASE_DATE "\n";

}  // namespace
