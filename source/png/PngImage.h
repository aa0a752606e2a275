#pragma once
// TPNGObject: our PNG reader over zlib. The file is decoded at load into the picture's own form:
// one byte a pixel (grey level, palette index, or the grey of grey+alpha) or blue, green, red,
// plus an alpha plane for the colour types with alpha, and a 256-entry gamma table. A cut draws it
// anew into a bitmap of 1, 4, 8 or 24 bits over white (an RGBA picture's blend over white is made
// while decoding, and each cut shares it); the screen draws any area of it over the view's
// background.

#include "Bitmap.h"
#include "Graphic.h"
#include "HeaderPeek.h"
#include "LoadOptions.h"
#include "PngInflater.h"
#include "PngRowDecoder.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vardolin {

class TStream;
class TPngChunkReader;

// how the cut and the screen treat transparency
enum TPngTransparency { ptNone, ptKeyColour, ptAlpha };

struct TPngText {
    std::string keyword, text;
    bool compressed = false;  // from a zTXt chunk
};

// an ancillary chunk that the reader does not interpret, kept as it came
struct TPngChunk {
    std::string type;
    std::vector<uint8_t> data;
};

class TPNGObject : public TStreamGraphic {
public:
    const char* ClassName() const override { return "TPNGObject"; }
    // reads and checks every chunk and decodes the image data; EPNG... errors (PngErrors.h), and
    // "Cannot open file ..." when the file cannot be opened. On failure the object is unchanged.
    // The options stay with the picture: its drawings and cuts follow them too.
    // the stream from its position on (a file, or a PNG file's bytes in memory); LoadFromFile
    // opens the file and reads it here
    void LoadFromStream(TStream& stream, const TLoadOptions& options = TLoadOptions()) override;
    void LoadFromMemory(const uint8_t* data, size_t size, const TLoadOptions& options = TLoadOptions());
    const TLoadOptions& Options() const { return options_; }
    // The size that the IHDR chunk states, unchecked, and what a load of it under `options` holds
    // with its cut's source bitmap; nothing when the stream does not start with the signature and
    // IHDR.
    static THeaderPeek PeekHeader(TStream& stream, const TLoadOptions& options);

    int Width() const override { return int(header_.width); }
    int Height() const override { return int(header_.height); }
    // a new drawing at every call, over white
    void AssignTo(TBitmap& dest) const override;
    void Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride,
              uint32_t background) const override;

    const TPngHeader& Header() const { return header_; }
    TPngTransparency Transparency() const { return transparency_; }
    // the colour that key-colour mode leaves out, 0x00RRGGBB
    uint32_t KeyColour() const { return key_; }
    // The source bitmap's format: 24 bits in alpha mode and at a display of more than 8 bits,
    // where every pixel keeps its own colour; at 8 bits or fewer 1 bit for depth 1, 4 bits for
    // depths 2 and 4, 8 bits for palette pictures of depth 8, and 24 bits for the others, the 1-,
    // 4- and 8-bit formats with their fixed colour tables.
    TPixelFormat SourcePixelFormat() const;
    const std::array<uint8_t, 256>& GammaTable() const { return gamma_; }
    // the colour of each stored byte of a one-byte-a-pixel picture, 0x00RRGGBB
    const std::array<uint32_t, 256>& Colours() const { return colours_; }
    // tEXt and zTXt, and the other ancillary chunks except cHRM, as far as 4 MiB of them go
    const std::vector<TPngText>& Texts() const { return texts_; }
    const std::vector<TPngChunk>& OtherChunks() const { return chunks_; }
    // pHYs: pixels a unit (unit 1: the metre), 0 when absent
    uint32_t PixelsPerUnitX() const { return ppuX_; }
    uint32_t PixelsPerUnitY() const { return ppuY_; }
    uint8_t PhysicalUnit() const { return ppuUnit_; }
    // tIME: year, month, day, hour, minute, second; all 0 when absent
    const std::array<uint16_t, 6>& ModificationTime() const { return time_; }

    // Loaded with ExactSamples: row y of the file's own samples, Header().SampleBytes() a pixel
    // (TPngPlanes::samples); nullptr otherwise. A row that the options did not need is undefined.
    const uint8_t* SampleRow(int y) const
    {
        return samples_ ? samples_.get() + size_t(y) * sampleStride_ : nullptr;
    }
    // PLTE and tRNS as the file holds them (each empty when absent)
    const std::vector<uint8_t>& PaletteData() const { return plte_; }
    const std::vector<uint8_t>& TransparencyData() const { return trns_; }
    bool HasTransparencyChunk() const { return hasTrns_; }
    // Loaded with ExactSamples: the gAMA, cHRM, sRGB and iCCP chunks that came before PLTE and
    // IDAT (where the standard puts them), the first of each kind and of its standard length
    // (iCCP: up to 16 MiB), in the file's order
    const std::vector<TPngChunk>& ColourChunks() const { return colourChunks_; }

    // the colours of n pixels of row y from x0, transparent pixels over `background`
    void ColoursOfRow(int y, int x0, int n, uint32_t background, uint32_t* out) const;
    // the same pixels as they are, blended over nothing: red, green, blue and alpha a pixel, the
    // colours those of ColoursOfRow; alpha 255 without transparency, 0 for the key colour
    void StraightRow(int y, int x0, int n, uint8_t* rgba) const;

private:
    void Load(TStream& stream, TInflateEngine engine);

    // One chunk after IHDR, by its kind; what Load does next: read the next chunk's header, go on
    // with the one already read (after an IDAT run), or end (IEND).
    enum TChunkStep { csNext, csNextRead, csEnd };
    struct TLoadRun {
        TPngChunkReader& reader;
        bool canReadAgain;  // the stream can go back to an IDAT run
        TInflateEngine engine;
    };
    TChunkStep ReadChunk(TLoadRun& run);
    TChunkStep ReadChromaticity(TLoadRun& run);
    TChunkStep ReadImageChunk(TLoadRun& run);
    TChunkStep ReadEnd(TLoadRun& run);
    TChunkStep ReadPalette(TLoadRun& run);
    TChunkStep ReadTransparency(TLoadRun& run);
    TChunkStep ReadGamma(TLoadRun& run);
    TChunkStep ReadPhysicalSize(TLoadRun& run);
    TChunkStep ReadTime(TLoadRun& run);
    TChunkStep ReadTextChunk(TLoadRun& run);
    TChunkStep ReadColourSpace(TLoadRun& run);  // sRGB, iCCP
    // an exact load keeps a colour chunk of this kind that comes where the standard puts it
    bool KeepsColourChunk(const char* type) const;
    // a critical chunk we do not know fails; any other is kept as it came, as far as room goes
    TChunkStep ReadOtherChunk(TLoadRun& run);

    void ReadHeader(const std::vector<uint8_t>& data, uint32_t length);
    // the run of IDAT chunks that starts at the reader's current chunk
    void ReadImageRun(TPngChunkReader& reader, bool canReadAgain, TInflateEngine engine);
    void ReadImageData(TPngChunkReader& reader, TInflateEngine engine);
    void MakeGammaTable();       // from gAMA, if any; later gAMA chunks count for nothing
    TPngPlanes AllocatePlanes();  // the picture's memory for the header's size, zeroed
    void ReadText(const std::vector<uint8_t>& data, bool compressed);
    void Finalize();  // colour tables, transparency mode and key colour from the chunks read
    // the cut's pixels into zeroed memory of the picture's size: 24 bits over white, in row bands;
    // or the indices of a 1-, 4- or 8-bit picture as entries of that format's fixed table
    void DrawOverWhite(uint8_t* memory) const;
    void MapToFixedTable(uint8_t* memory, TPixelFormat pf) const;

    // What the texts and the other ancillary chunks of one file may hold here, all together (a
    // zTXt counted inflated); the rest is checked and passed over, so a file of many small
    // compressed texts cannot fill the memory.
    static constexpr size_t kKeptLimit = size_t(4) << 20;
    static constexpr size_t kEntryCost = 64;  // counted for each text or chunk kept, besides its bytes
    // the largest iCCP chunk an exact load copies into its pieces (an ICC profile is rarely 1 MiB)
    static constexpr size_t kColourChunkLimit = size_t(16) << 20;

    TLoadOptions options_;
    TPngHeader header_;
    uint32_t gammaValue_ = 0;         // gAMA before PLTE and IDAT, 0 when none
    bool gammaFixed_ = false;         // a PLTE or IDAT chunk has come: later gAMA chunks count for nothing
    std::array<uint8_t, 256> gamma_{};
    std::vector<uint8_t> plte_;       // red, green, blue a palette entry, as in the file
    bool hasPlte_ = false;
    std::vector<uint8_t> trns_;
    bool hasTrns_ = false;
    bool imageRead_ = false;

    std::shared_ptr<uint8_t> pixels_, alpha_;
    std::shared_ptr<uint8_t> samples_;    // ExactSamples: the file's samples, and no other plane
    size_t sampleStride_ = 0;
    std::vector<TPngChunk> colourChunks_;
    std::shared_ptr<uint8_t> overWhite_;  // colour type 6: the cut's 24-bit pixels, blended over white
    size_t stride_ = 0, alphaStride_ = 0;
    TRowSet needed_;  // the rows stored (the command line's cut)

    std::array<uint32_t, 256> colours_{};
    std::array<uint8_t, 256> indexAlpha_{};
    TPngTransparency transparency_ = ptNone;
    uint32_t key_ = 0;

    std::vector<TPngText> texts_;
    std::vector<TPngChunk> chunks_;
    size_t kept_ = 0;  // bytes of texts_ and chunks_
    uint32_t ppuX_ = 0, ppuY_ = 0;
    uint8_t ppuUnit_ = 0;
    std::array<uint16_t, 6> time_{};
};

}  // namespace vardolin
