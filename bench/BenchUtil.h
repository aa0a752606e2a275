#pragma once
// Helpers for benchmarks and fixtures: generated pictures written as 24-bit BMP, RGB PNG or JPEG files,
// temporary directories, whole-file reads and the process's peak memory. Standard C++, POSIX, zlib
// and libjpeg only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vardolin::bench {

// Fills one row of a picture: `rgb` gets width x 3 bytes, red, green, blue from left to right.
using TRowFiller = std::function<void(int y, uint8_t* rgb)>;

// A noisy, plasma-like picture (smooth waves plus a few levels of noise), as photographs and
// rendered frames compress: neither flat nor random. `seed` varies it.
TRowFiller PlasmaRows(int width, uint32_t seed = 1);

// 24-bit bottom-up BMP with a 40-byte info header.
void WriteBmp24(const std::string& path, int width, int height, const TRowFiller& rows);
// 8-bit RGB PNG, not interlaced; each row filtered with the filter of the smallest sum of
// absolute differences (as common encoders choose); zlib at `level`.
void WritePngRgb(const std::string& path, int width, int height, const TRowFiller& rows, int level = 6);

// baseline JPEG, YCbCr 4:2:0, through libjpeg at `quality`
void WriteJpeg(const std::string& path, int width, int height, const TRowFiller& rows, int quality = 90);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const void* data, size_t size);
// the concatenated data of a PNG file's IDAT chunks (the zlib stream)
std::vector<uint8_t> PngImageData(const std::vector<uint8_t>& png);

// a new directory below $TMPDIR or /tmp; RemoveTree deletes it with all it holds
std::string MakeTempDir(const std::string& prefix);
void RemoveTree(const std::string& path);

// The process's peak resident memory (VmHWM), in bytes; ResetPeakMemory starts it again from the
// current resident size (Linux's clear_refs), so a peak can be taken around one piece of work.
void ResetPeakMemory();
uint64_t PeakMemoryBytes();
// the resident memory now (VmRSS), in bytes
uint64_t ResidentMemoryBytes();

}  // namespace vardolin::bench
