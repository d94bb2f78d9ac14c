// Measuring engine sound recordings: the strongest frequency of a stretch of
// signal (a Hann-windowed, zero-padded FFT with the peak placed between bins), and
// the game's recorded audio (unsigned 8-bit stereo) as a mono signal.
#pragma once

#include <string>
#include <vector>

// The frequency (Hz) of the strongest component between lo and hi Hz of
// signal[start, start + length) sampled at rate.
double dominant_frequency(const std::vector<double> &signal, size_t start, size_t length,
                          double rate, double lo, double hi);

// Unsigned 8-bit stereo frames as mono values -1..1, averaged over `decimate`
// frames (a box filter: plenty for the few hundred hertz the engines' notes need).
std::vector<double> recording_to_mono(const std::string &bytes, int decimate);

// The unsigned 8-bit stereo recording as a WAV file, for people to listen to.
bool write_wav(const std::string &path, const std::string &bytes, int rate);
