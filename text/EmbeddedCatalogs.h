#pragma once
// The compiled catalogs the build puts into the program (generated from
// text/*.po by text/EmbedCatalogs.cmake).
#include <cstddef>

namespace text {

struct SEmbeddedCatalog {
    const unsigned char* pBytes;
    size_t nSize;
};

extern const SEmbeddedCatalog g_embeddedCatalogs[];
extern const size_t g_nEmbeddedCatalogs;

}  // namespace text
