/*
 * Finds the strongest frequency in a stretch of sampled sound, and turns the game's 8-bit stereo
 * recordings into mono samples or WAV files. dominant_frequency removes the mean, windows the
 * stretch and zero-pads it to a power of two at least twice its length. It then runs the in-place
 * radix-2 FFT, picks the loudest bin between the limits and refines it with a parabola. The
 * recording helpers read interleaved unsigned bytes, left then right, two bytes per frame.
 */
#include "tests/sound/frequency_analysis.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>

namespace
{

// The size must be a power of two. The first loop puts elements in bit-reversed index order, so
// each later stage can combine halves in place.
void fft(std::vector<std::complex<double>> &a)
{
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        // w is this stage's root of unity, and wk steps through its powers across each block.
        std::complex<double> w(cos(-2 * M_PI / len), sin(-2 * M_PI / len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk(1, 0);
            for (size_t k = 0; k < len / 2; k++) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

} // namespace

double dominant_frequency(const std::vector<double> &signal, size_t start, size_t length,
                          double rate, double lo, double hi)
{
    size_t n = 1;
    // For example, a length of 11025 gives an n of 32768.
    while (n < length * 2)
        n <<= 1;
    std::vector<std::complex<double>> a(n);
    double mean = 0;
    for (size_t i = 0; i < length; i++)
        mean += signal[start + i];
    mean /= length;
    for (size_t i = 0; i < length; i++) {
        // A Hann window tapers both ends to zero, so cutting the stretch out does not smear its
        // energy into other bins.
        double w = 0.5 - 0.5 * cos(2 * M_PI * i / (length - 1));
        a[i] = (signal[start + i] - mean) * w;
    }
    fft(a);
    // With lo 20, n 8192 and rate 11025, first is ceil(14.86), which is 15.
    size_t first = (size_t)ceil(lo * n / rate), last = (size_t)floor(hi * n / rate);
    size_t best = first;
    for (size_t k = first; k <= last && k < n / 2; k++)
        if (std::abs(a[k]) > std::abs(a[best]))
            best = k;
    // The peak of a parabola through the log magnitudes of the bin and its neighbours.
    double offset = 0;
    // A bin at the edge lacks a neighbour and stays unrefined. d is negative only when the centre
    // bin is a true peak.
    if (best > 0 && best + 1 < n / 2) {
        double l = log(std::abs(a[best - 1]) + 1e-30), c = log(std::abs(a[best]) + 1e-30),
               r = log(std::abs(a[best + 1]) + 1e-30);
        double d = l - 2 * c + r;
        if (d < 0)
            offset = 0.5 * (l - r) / d;
    }
    return (best + offset) * rate / n;
}

std::vector<double> recording_to_mono(const std::string &bytes, int decimate)
{
    std::vector<double> out;
    size_t frames = bytes.size() / 2;
    for (size_t f = 0; f + decimate <= frames; f += decimate) {
        double sum = 0;
        for (int k = 0; k < decimate; k++)
            sum += (uint8_t)bytes[2 * (f + k)] + (uint8_t)bytes[2 * (f + k) + 1] - 256;
        out.push_back(sum / (256.0 * decimate));
    }
    return out;
}

bool write_wav(const std::string &path, const std::string &bytes, int rate)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            fputc((v >> (8 * i)) & 0xff, f);
    };
    auto u16 = [&](uint16_t v) {
        fputc(v & 0xff, f);
        fputc(v >> 8, f);
    };
    fwrite("RIFF", 1, 4, f);
    // The RIFF size counts everything after this field: 36 header bytes plus the data.
    u32(36 + (uint32_t)bytes.size());
    fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1); // PCM
    u16(2); // stereo
    u32(rate);
    u32(rate * 2); // bytes per second
    u16(2);        // bytes per frame
    u16(8);        // bits per sample
    fwrite("data", 1, 4, f);
    u32((uint32_t)bytes.size());
    fwrite(bytes.data(), 1, bytes.size(), f);
    return fclose(f) == 0;
}
