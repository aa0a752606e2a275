#pragma once
// A PNG file as libpng reads it, for the command line's tests of the files it writes (an
// independent reader: none of the program's own code).

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testkit {

// a piece file as libpng reads it, rows as stored
struct TPngFile {
    bool ok = false;
    int width = 0, height = 0, colourType = -1, depth = 0;
    std::vector<std::vector<uint8_t>> rows;
};

inline TPngFile ReadPng(const std::string& path)
{
    TPngFile file;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return file;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return TPngFile{};
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    file.width = int(png_get_image_width(png, info));
    file.height = int(png_get_image_height(png, info));
    file.colourType = png_get_color_type(png, info);
    file.depth = png_get_bit_depth(png, info);
    png_bytepp rows = png_get_rows(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    for (int y = 0; y < file.height; ++y)
        file.rows.emplace_back(rows[y], rows[y] + rowBytes);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    file.ok = true;
    return file;
}

}  // namespace testkit
