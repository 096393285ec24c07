// The program's version information, read back from the executable by VersionStrings.cpp. It
// lives in a section of its own, linked straight into the executable so that nothing drops it.
// Layout: the magic, then "Key=Value" strings, each ended by a NUL, then an empty string.

#ifndef ZELTA_FILE_VERSION
#error "ZELTA_FILE_VERSION must be defined by the build"
#endif

extern "C" {
[[gnu::used, gnu::section(".zelta_version")]] const char zeltaVersionBlock[] =
    "ZeltaVersionInfo/1\0"
    "CompanyName=Zelta\0"
    "FileDescription=ZeltaMobileServer - servidor dos terminais de pedidos\0"
    "FileVersion=" ZELTA_FILE_VERSION "\0"
    "InternalName=ZeltaMobileServer\0"
    "OriginalFilename=ZeltaMobileServer\0"
    "ProductName=ZeltaMobileServer\0"
    "ProductVersion=" ZELTA_FILE_VERSION "\0";
}
