// The build fingerprint.
#include "core/fingerprint.h"

#include <cstdio>
#include <cstring>
#include <nettle/sha2.h>

static uint8_t fingerprint[FINGERPRINT_SIZE];

// SHA-256 over the program's own image and its version label: any rebuild that
// changes a byte of the program changes the fingerprint.
void build_fingerprint_compute(const char *version_label)
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    FILE *image = fopen("/proc/self/exe", "rb");
    if (image) {
        uint8_t block[65536];
        size_t n;
        while ((n = fread(block, 1, sizeof block, image)) > 0)
            sha256_update(&ctx, n, block);
        fclose(image);
    }
    sha256_update(&ctx, strlen(version_label), (const uint8_t *)version_label);
    sha256_digest(&ctx, FINGERPRINT_SIZE, fingerprint);
}

const uint8_t *build_fingerprint()
{
    return fingerprint;
}
