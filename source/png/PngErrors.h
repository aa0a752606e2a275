/*
 * Gives failures of a PNG load their own types under one base, so that a handler can pick out a
 * single failure or take the whole family. Throw sites name a class and pass no text: the macro
 * below ties each message to its type, and the zlib error builds its own from a result code. The
 * hierarchy steers control as well as reporting: while feeding image data, FeedImageChunks treats
 * a CRC failure differently from other errors of the family.
 */
#pragma once
// The failures of the PNG reader, one class for each, in the order in which a reader meets them.
// Every one carries its fixed message; only the decompression error adds zlib's result code.

#include "system/Errors.h"

#include <string>

namespace vardolin {

// The inherited constructors take the message. A catch of this type also takes the classes derived
// from it, so a handler for one of them, such as EPngInvalidCRC in FeedImageChunks, has to stand
// before it or it is never reached.
class EPNGError : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};

// Defines a class whose default constructor supplies the message. The expansion ends in its own
// semicolon, so the uses below have none. The macro is undefined after the last use and does not
// reach the files that include this header.
#define VARDOLIN_PNG_ERROR(Name, Text)           \
    class Name : public EPNGError {              \
    public:                                      \
        Name() : EPNGError(Text) {}              \
    };

// Load throws this when the file has fewer than 8 bytes or its first 8 differ from the PNG
// signature.
VARDOLIN_PNG_ERROR(EPNGInvalidFileHeader,
                   "The file being readed is not a valid \"Portable Network Graphics\" image because it "
                   "contains an invalid header. This file may be corruped, try obtaining it again.")
VARDOLIN_PNG_ERROR(EPNGIHDRNotFirst,
                   "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n"
                   "(IHDR chunk is not the first)")
VARDOLIN_PNG_ERROR(EPngInvalidCRC,
                   "This \"Portable Network Graphics\" image is not valid because it contains invalid "
                   "pieces of data (crc error)")
VARDOLIN_PNG_ERROR(EPngInvalidIHDR,
                   "The \"Portable Network Graphics\" image could not be loaded because one of its main "
                   "piece of data (ihdr) might be corrupted")
VARDOLIN_PNG_ERROR(EPNGSizeExceeds,
                   "This \"Portable Network Graphics\" image is not supported because either it's width or "
                   "height exceeds the maximum size, which is 65535 pixels length.")
VARDOLIN_PNG_ERROR(EPNGUnknownCompression,
                   "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme "
                   "which could not be decoded.")
VARDOLIN_PNG_ERROR(EPNGUnknownInterlace,
                   "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could "
                   "not be decoded.")
// Ours: a filter method other than 0 in the header, or a row whose filter type is above 4.
VARDOLIN_PNG_ERROR(EPNGUnknownFilter,
                   "This \"Portable Network Graphics\" image uses an unknown filter type which could not "
                   "be decoded.")
VARDOLIN_PNG_ERROR(EPNGInvalidPalette, "The \"Portable Network Graphics\" image contains an invalid palette.")
VARDOLIN_PNG_ERROR(EPNGUnknownCriticalChunk,
                   "This \"Portable Network Graphics\" image contains an unknown critical part which could "
                   "not be decoded.")
VARDOLIN_PNG_ERROR(EPNGMissingMultipleIDAT,
                   "This \"Portable Network Graphics\" image is invalid because it has missing image parts.")
VARDOLIN_PNG_ERROR(EPngUnexpectedEnd,
                   "This \"Portable Network Graphics\" image is invalid because the decoder found an "
                   "unexpected end of the file.")
VARDOLIN_PNG_ERROR(EPNGNoImageData, "This \"Portable Network Graphics\" image contains no data.")

#undef VARDOLIN_PNG_ERROR

// zlib's result code -1 .. -6 named in the message; any other failing code counts as a data error
class EPNGZLIBError : public EPNGError {
public:
    explicit EPNGZLIBError(int zlibCode) : EPNGError(MessageFor(zlibCode)) {}
    // Static because the constructor calls it to make the base's argument, before the object
    // itself exists.
    static std::string MessageFor(int zlibCode)
    {
        const char* description;
        switch (zlibCode) {
        case -1: description = "file error (-1)"; break;
        case -2: description = "stream error (-2)"; break;
        case -4: description = "insufficient memory (-4)"; break;
        case -5: description = "buffer error (-5)"; break;
        case -6: description = "incompatible version (-6)"; break;
        // Takes -3 itself and whatever has no case above. A positive code such as zlib's
        // Z_NEED_DICT (2) is therefore also shown as "data error (-3)", not with its own number.
        default: description = "data error (-3)"; break;
        }
        // The first part must be a std::string: `description` is a plain pointer, and two
        // character pointers cannot be joined with +.
        return std::string("Could not decompress the image because it contains invalid compressed data.\r\n"
                           " Description: ") +
               description;
    }
};

}  // namespace vardolin
