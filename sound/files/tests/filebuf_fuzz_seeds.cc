// Writes seed files for the probe fuzzer with the library's own writers:
// every file format and kind it can create, mono and stereo, a few frames.
#include <cstdio>
#include <string>

#include "sound/files/FileSampleIterator.h"
#include "sound/streams/SampleFormat.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    SL::CFileSampleIteratorFactory factory;
    int serial = 0;
    for (const bool aiff : {false, true}) {
        for (const SL::BitDepthCode code :
             {SL::INTEGER8S, SL::INTEGER8, SL::INTEGER16, SL::INTEGER24, SL::INTEGER32, SL::FLOAT32,
              SL::FLOAT64}) {
            for (const int channels : {1, 2}) {
                const SL::CSampleAttribute attribute(SL::CBitDepth(code), 44100.0, channels, 0, 1);
                const std::string path = std::string(argv[1]) + "/lib" + std::to_string(serial++) +
                                         (aiff ? ".aif" : ".wav");
                auto it = factory.OpenOutputSampleIterator(
                    attribute, path,
                    aiff ? SL::CWaveFileFormat::AIFF : SL::CWaveFileFormat::WINWAVE);
                if (!it)
                    continue;  // AIFF holds no float samples
                for (int i = 0; i < 5 * channels; ++i)
                    it->Next();
                if (!SL::FinishFileOutputIterator(*it))
                    return 1;
            }
        }
    }
    return 0;
}
