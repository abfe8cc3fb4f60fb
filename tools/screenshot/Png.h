// Pictures as PNG files: written with a sixteen-colour palette, read back as plain colours so
// that a comparison does not depend on how a file happens to be encoded.
#pragma once

#include "tools/screenshot/Picture.h"

#include <string>
#include <vector>

bool WritePicturePng(const std::string& path, const Picture& picture, std::string* error);

struct DecodedImage {
    int Width = 0;
    int Height = 0;
    std::vector<Rgb> Pixels; // row by row
};

bool ReadPng(const std::string& path, DecodedImage* image, std::string* error);
// The picture in the colours it shows, for comparing with a decoded file.
DecodedImage PictureColours(const Picture& picture);
