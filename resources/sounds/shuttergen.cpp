// Writes the shutter sound: a RIFF/WAVE, PCM, mono, 22,255 samples per second, 8-bit unsigned,
// 9,220 samples (9,264 bytes). Two clicks, as of a curtain opening and a mirror coming back,
// each a burst of filtered noise with a short ringing and a low thump, then silence.
// Usage: shuttergen <output.wav>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 22255;
constexpr std::uint32_t kSamples = 9220;
constexpr double kPi = 3.14159265358979323846;

// A fixed-seed generator, so that every build makes the same file.
struct Noise {
    std::uint32_t state = 0x6b656c75;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double(state) / 2147483648.0 - 1.0;
    }
};

struct Click {
    double at;       // start, seconds
    double gain;     // peak level of the noise burst
    double noiseTau; // decay of the burst, seconds
    double ringHz;   // the metal's ringing
    double ringTau;
    double thumpHz; // the body's thump
    double thumpTau;
};

void addClick(std::vector<double>& out, const Click& c, Noise& noise) {
    const auto start = std::size_t(c.at * kRate);
    double lowpass = 0;
    for (std::size_t i = start; i < out.size(); ++i) {
        const double t = double(i - start) / kRate;
        if (t > 0.12)
            break;
        lowpass += 0.55 * (noise.next() - lowpass); // takes the hiss off the burst
        const double attack = std::min(1.0, t / 0.0004);
        out[i] += attack * c.gain *
                  (lowpass * std::exp(-t / c.noiseTau) +
                   0.45 * std::sin(2 * kPi * c.ringHz * t) * std::exp(-t / c.ringTau) +
                   0.6 * std::sin(2 * kPi * c.thumpHz * t) * std::exp(-t / c.thumpTau));
    }
}

void put16(std::FILE* f, std::uint16_t v) {
    const unsigned char b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void put32(std::FILE* f, std::uint32_t v) {
    put16(f, std::uint16_t(v));
    put16(f, std::uint16_t(v >> 16));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.wav>\n", argv[0]);
        return 2;
    }
    std::vector<double> wave(kSamples, 0.0);
    Noise noise;
    addClick(wave, {0.000, 0.62, 0.004, 2900, 0.006, 190, 0.018}, noise);
    addClick(wave, {0.095, 0.45, 0.006, 1700, 0.010, 140, 0.025}, noise);
    // A fade over the last quarter makes sure the sound ends in exact silence.
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        const double left = double(kSamples - i) / (kSamples / 4);
        if (left < 1)
            wave[i] *= left;
    }

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + kSamples);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);    // fmt chunk size
    put16(f, 1);     // PCM
    put16(f, 1);     // channels
    put32(f, kRate); // samples per second
    put32(f, kRate); // bytes per second
    put16(f, 1);     // block align
    put16(f, 8);     // bits per sample
    std::fwrite("data", 1, 4, f);
    put32(f, kSamples);
    for (const double v : wave) {
        const long s = std::lround(128.0 + 127.0 * std::clamp(v, -1.0, 1.0));
        std::fputc(int(std::clamp(s, 0L, 255L)), f);
    }
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
