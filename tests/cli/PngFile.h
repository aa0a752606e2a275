#pragma once
// A PNG file as libpng reads it, for the command line's tests of the files it writes (an
// independent reader: none of the program's own code).

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testkit {

// A PNG file as libpng reads it: rows as stored (16-bit samples big-endian), samples under 8 bits
// one a byte; PLTE and tRNS as libpng holds them.
struct TPngFile {
    bool ok = false;
    std::string error;
    int width = 0, height = 0, colourType = -1, depth = 0;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> palette, transparency;
    int PixelBytes() const
    {
        const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
        return channels * (depth == 16 ? 2 : 1);
    }
};

inline void OnReadError(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

inline void OnReadWarning(png_structp, png_const_charp) {}  // the corpus's odd chunks: not ours to judge

inline TPngFile ReadPng(const std::string& path)
{
    TPngFile file;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return file;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &file.error, OnReadError, OnReadWarning);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        TPngFile failed;
        failed.error = file.error;
        return failed;
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
    file.width = int(png_get_image_width(png, info));
    file.height = int(png_get_image_height(png, info));
    file.colourType = png_get_color_type(png, info);
    file.depth = png_get_bit_depth(png, info);
    png_bytepp rows = png_get_rows(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    for (int y = 0; y < file.height; ++y)
        file.rows.emplace_back(rows[y], rows[y] + rowBytes);
    png_colorp plte = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &plte, &entries))
        for (int i = 0; i < entries; ++i)
            file.palette.insert(file.palette.end(), {plte[i].red, plte[i].green, plte[i].blue});
    png_bytep alpha = nullptr;
    int count = 0;
    png_color_16p key = nullptr;
    if (png_get_tRNS(png, info, &alpha, &count, &key)) {
        if (file.colourType == 3)
            file.transparency.assign(alpha, alpha + count);
        else if (file.colourType == 0)
            file.transparency = {uint8_t(key->gray >> 8), uint8_t(key->gray)};
        else
            file.transparency = {uint8_t(key->red >> 8), uint8_t(key->red), uint8_t(key->green >> 8),
                                 uint8_t(key->green), uint8_t(key->blue >> 8), uint8_t(key->blue)};
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    file.ok = true;
    return file;
}

}  // namespace testkit
