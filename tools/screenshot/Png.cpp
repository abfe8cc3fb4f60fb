/*
 * Writes and reads PNG files through libpng's simplified interface. WritePicturePng stores palette
 * indices together with TextPalette, while ReadPng expands whatever the file holds to plain RGB.
 * PictureColours expands a drawn picture the same way, so the two can be compared whatever the
 * file's encoding.
 */
#include "tools/screenshot/Png.h"

#include <png.h>

#include <cstdio>
#include <cstring>

static_assert(sizeof(Rgb) == 3, "decoded pixels are read straight into Rgb");

bool WritePicturePng(const std::string& path, const Picture& picture, std::string* error) {
    png_image image;
    // libpng requires the structure to be zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = PictureWidth;
    image.height = PictureHeight;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = PaletteColours; // sixteen entries give four bits a pixel
    // Written beside the target and renamed, so that a failed run leaves the old picture.
    const std::string temporary = path + ".tmp";
    // The stride is one index per pixel, so a row is PictureWidth long. The palette's three-byte
    // entries match the RGB colour map format chosen above.
    if (!png_image_write_to_file(&image, temporary.c_str(), 0, picture.Pixels.data(), PictureWidth,
                                 TextPalette)) {
        *error = "cannot write " + path + ": " + image.message;
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path;
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool ReadPng(const std::string& path, DecodedImage* decoded, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = "cannot read " + path + ": " + image.message;
        return false;
    }
    // Far beyond any screen picture; refuses a damaged header before allocating for it.
    constexpr png_uint_32 LargestSide = 8192;
    if (image.width > LargestSide || image.height > LargestSide) {
        *error = path + " is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                 ", too large for a screen picture";
        // A successful begin holds libpng state and the open file, which a finished read would
        // release; leaving early has to free them here.
        png_image_free(&image);
        return false;
    }
    // Set between begin and finish, this makes libpng convert any colour type to three bytes a
    // pixel.
    image.format = PNG_FORMAT_RGB;
    decoded->Width = static_cast<int>(image.width);
    decoded->Height = static_cast<int>(image.height);
    // At the largest size this is 8192 * 8192 * 3 bytes, 192 MiB. The black fill also serves as
    // the background for transparent pixels, as none is passed below.
    decoded->Pixels.assign(static_cast<size_t>(image.width) * image.height, Rgb{0, 0, 0});
    if (!png_image_finish_read(&image, nullptr, decoded->Pixels.data(), 0, nullptr)) {
        *error = "cannot decode " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

// Each index must be below 16; DrawScreen's masks keep to that.
DecodedImage PictureColours(const Picture& picture) {
    DecodedImage image;
    image.Width = PictureWidth;
    image.Height = PictureHeight;
    image.Pixels.reserve(picture.Pixels.size());
    for (const uint8_t index : picture.Pixels)
        image.Pixels.push_back(TextPalette[index]);
    return image;
}
