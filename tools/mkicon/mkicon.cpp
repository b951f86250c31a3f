// Draws the application icon and writes it as an .ico file with 32-bit
// images (with alpha) of 256, 128, 64, 48, 32 and 16 pixels, and, given a
// folder, as one PNG per size (NAME-SIZE.png) for desktop icon themes.
//     mkicon mainicon.ico [PNG-FOLDER NAME]
//
// The artwork: on a blue rounded square, a faint window standing behind a
// white one -- the copy that stays in front.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

// Distance from p to a rounded box (negative inside).
double RoundBox(double px, double py, double cx, double cy, double hw, double hh, double radius)
{
    const double qx = std::fabs(px - cx) - hw + radius, qy = std::fabs(py - cy) - hh + radius;
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
}

void Over(Rgba& dst, double r, double g, double b, double a)
{
    const double out = a + dst.a * (1 - a);
    if (out <= 0) return;
    dst.r = (r * a + dst.r * dst.a * (1 - a)) / out;
    dst.g = (g * a + dst.g * dst.a * (1 - a)) / out;
    dst.b = (b * a + dst.b * dst.a * (1 - a)) / out;
    dst.a = out;
}

// Colour of one sample in the unit square.
Rgba Sample(double x, double y)
{
    Rgba c;
    if (RoundBox(x, y, 0.5, 0.5, 0.47, 0.47, 0.16) <= 0) {
        const double t = (x + y) / 2;
        Over(c, 0.10 + 0.10 * t, 0.45 - 0.15 * t, 0.85 - 0.20 * t, 1.0);
    }
    auto window = [&](double cx, double cy, double alpha) {
        if (RoundBox(x, y, cx, cy, 0.22, 0.17, 0.04) <= 0) {
            const bool titleBar = y < cy - 0.17 + 0.09;
            if (titleBar)
                Over(c, 0.95, 0.75, 0.20, alpha);
            else
                Over(c, 1.0, 1.0, 1.0, alpha);
        }
    };
    window(0.40, 0.38, 0.35);
    window(0.58, 0.60, 1.0);
    return c;
}

std::vector<std::uint8_t> DrawBgra(int size)
{
    // 4x4 samples a pixel smooth the edges at every size.
    constexpr int kSub = 4;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) {
                    Rgba s = Sample((px + (sx + 0.5) / kSub) / size, (py + (sy + 0.5) / kSub) / size);
                    r += s.r * s.a;
                    g += s.g * s.a;
                    b += s.b * s.a;
                    a += s.a;
                }
            std::uint8_t* p = &bgra[(static_cast<std::size_t>(py) * size + px) * 4];
            const double n = kSub * kSub;
            auto channel = [&](double premultiplied) {
                return static_cast<std::uint8_t>(std::lround(std::clamp(a > 0 ? premultiplied / a : 0.0, 0.0, 1.0) * 255));
            };
            p[0] = channel(b);
            p[1] = channel(g);
            p[2] = channel(r);
            p[3] = static_cast<std::uint8_t>(std::lround(a / n * 255));
        }
    }
    return bgra;
}

void Put16(std::string& out, unsigned v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A 32-bit DIB as icons store it: bottom-up, twice the height, then an
// all-zero AND mask (the alpha channel decides).
std::string IconImage(int size)
{
    const std::vector<std::uint8_t> bgra = DrawBgra(size);
    const std::uint32_t maskRow = static_cast<std::uint32_t>(((size + 31) / 32) * 4);
    std::string out;
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(size));
    Put32(out, static_cast<std::uint32_t>(size * 2));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, static_cast<std::uint32_t>(size * size * 4) + maskRow * static_cast<std::uint32_t>(size));
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    for (int row = size - 1; row >= 0; --row)
        out.append(reinterpret_cast<const char*>(&bgra[static_cast<std::size_t>(row) * size * 4]),
                   static_cast<std::size_t>(size) * 4);
    out.append(maskRow * static_cast<std::size_t>(size), '\0');
    return out;
}

std::uint32_t Crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBe32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void Chunk(std::string& png, const char* type, const std::string& data)
{
    PutBe32(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    PutBe32(png, Crc32(body));
}

// RGBA, 8 bits a channel, in stored (uncompressed) deflate blocks: small
// enough at these sizes, and no compression library needed.
std::string Png(int size)
{
    const std::vector<std::uint8_t> bgra = DrawBgra(size);
    std::string raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < size; ++x) {
            const std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * size + x) * 4];
            raw.push_back(static_cast<char>(p[2]));
            raw.push_back(static_cast<char>(p[1]));
            raw.push_back(static_cast<char>(p[0]));
            raw.push_back(static_cast<char>(p[3]));
        }
    }
    std::string zlib = "\x78\x01";
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        zlib.push_back(at + n >= raw.size() ? 1 : 0);
        Put16(zlib, static_cast<unsigned>(n));
        Put16(zlib, static_cast<unsigned>(~n & 0xFFFF));
        zlib.append(raw, at, n);
        if (at + n >= raw.size()) break;
    }
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(zlib, (b << 16) | a);

    std::string ihdr;
    PutBe32(ihdr, static_cast<std::uint32_t>(size));
    PutBe32(ihdr, static_cast<std::uint32_t>(size));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", zlib);
    Chunk(png, "IEND", "");
    return png;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) std::fprintf(stderr, "mkicon: cannot write %s\n", path.c_str());
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: mkicon OUTPUT.ico [PNG-FOLDER NAME]\n");
        return 2;
    }
    const int sizes[] = {256, 128, 64, 48, 32, 16};
    std::vector<std::string> images;
    for (int s : sizes) images.push_back(IconImage(s));

    std::string out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]));
        out.push_back(static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]));
        out.push_back(0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<std::uint32_t>(images[i].size()));
        Put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const std::string& image : images) out += image;

    if (!WriteFile(argv[1], out)) return 1;
    if (argc == 4)
        for (int s : sizes)
            if (!WriteFile(std::string(argv[2]) + "/" + argv[3] + "-" + std::to_string(s) + ".png", Png(s))) return 1;
    return 0;
}
