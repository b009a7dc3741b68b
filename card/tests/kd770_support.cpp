/*
 * Builds first-generation cards for the tests and reads their sound back in two ways. A generated
 * tone is encoded into one coded file per channel, described in a pad record of source, saved in
 * the pad-information file and read again by the controller, which works on the same source. One
 * way back decodes a pad in this process; the other starts Python on WAV or AIFF files and parses
 * its text output. MakeSourceCard comes before the first pad, because pad paths start with the
 * volume name held in source.
 */
#include "kd770_support.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <boost/make_shared.hpp>

#include "card/files/CardSampleFiles.h"
#include "fs_folders.h"
#include "sound/files/OvacFileIterator.h"

namespace kdtest {

namespace {

// Arguments: pairs of path and kind; two lines per file.
const char* const kReader = R"(
import sys, warnings
warnings.simplefilter('ignore')
import struct, wave, aifc
args = sys.argv[1:]
for path, kind in zip(args[0::2], args[1::2]):
    f = (wave if kind == 'wav' else aifc).open(path, 'rb')
    n = f.getnframes()
    print(f.getnchannels(), f.getsampwidth(), f.getframerate(), n)
    data = f.readframes(n)
    order = '<' if kind == 'wav' else '>'
    print(' '.join(str(v) for v in struct.unpack(order + 'h' * (len(data) // 2), data)))
)";

}  // namespace

bool CFirstGenerationTest::ReadWithPython(const std::string& path, const std::string& kind,
                                          CReadWave* result) {
    std::vector<CReadWave> results;
    if (!ReadManyWithPython({{path, kind}}, &results) || results.size() != 1)
        return false;
    *result = results.front();
    return true;
}

// The reader prints two lines per file: a mono file of three frames comes back as "1 2 44100 3"
// followed by three numbers. Entries keep the order of files. The count is compared after parsing,
// so a false return can leave some entries in results.
bool CFirstGenerationTest::ReadManyWithPython(
    const std::vector<std::pair<std::string, std::string>>& files,
    std::vector<CReadWave>* results) {
    std::vector<std::string> argv{"python3", "-c", kReader};
    for (const auto& file : files) {
        argv.push_back(file.first);
        argv.push_back(file.second);
    }
    std::string out;
    if (!Run(argv, &out))
        return false;
    std::istringstream in(out);
    results->clear();
    // A file without frames still prints an empty second line, which getline accepts, so the pairs
    // of lines stay aligned.
    for (std::string header, samples; std::getline(in, header) && std::getline(in, samples);) {
        CReadWave read;
        std::istringstream h(header);
        h >> read.channels >> read.bytesPerSample >> read.rate >> read.frames;
        std::istringstream s(samples);
        for (int v; s >> v;)
            read.samples.push_back(v);
        results->push_back(read);
    }
    return results->size() == files.size();
}

// Seed 1 gives 220 Hz on the left and 330 Hz on the right; seed 0 would make a mono tone silent.
// The peak of 12000 stays inside a 16-bit sample.
std::vector<short> Tone(int channels, int frames, int seed) {
    std::vector<short> samples;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double hz = 220.0 * seed + 110.0 * c;
            samples.push_back(
                static_cast<short>(std::lround(12000.0 * std::sin(2 * pi * hz * i / 44100.0))));
        }
    }
    return samples;
}

// The number of files is the number of channels, so samples must be interleaved in the order of
// files. The files are opened, and emptied, before the first sample is written.
bool WriteCodedFiles(const std::vector<std::string>& files, int bits,
                     const std::vector<short>& samples) {
    std::vector<boost::shared_ptr<std::ostream>> streams;
    for (const std::string& file : files) {
        auto stream = boost::make_shared<std::ofstream>(
            file, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!*stream)
            return false;
        streams.push_back(stream);
    }
    const int channels = static_cast<int>(files.size());
    const SL::CSampleAttribute attribute(SL::CBitDepth(SL::INTEGER16), 44100.0, channels, 0,
                                         GT::CEndianness::LITTLE);
    SL::COvacFileOutputSampleIterator writer(
        bits, attribute, std::vector<int>(files.size(), 1), streams,
        GT::CRange<std::int32_t>{0, std::numeric_limits<std::int32_t>::max()},
        [](SL::COvacFileOutputSampleIterator& w, const GT::CRange<std::int32_t>&) {
            return w.Flush();
        });
    for (short s : samples) {
        if (!writer.IsValid())
            return false;
        writer.Set(s);
        writer.Next();
    }
    return writer.Finish() && writer.IsGood();
}

// The base class provides cardRoot and domain, so it runs first. A failure there returns from the
// base SetUp alone, hence the check before they are used.
void CFirstGenerationTest::SetUp() {
    CCardTest::SetUp();
    KD_RETURN_IF_SETUP_ENDED();
    sourceCard = cardRoot + "/kd770";
    first.reset(new KD::CControllerKd330(&source, nullptr, domain.get()));
}

// The controller holds a plain pointer to domain, so it is destroyed before the base class cleans
// up.
void CFirstGenerationTest::TearDown() {
    first.reset();
    CCardTest::TearDown();
}

void CFirstGenerationTest::MakeSourceCard() {
    ASSERT_TRUE(first) << "the fixture was not set up";
    std::filesystem::create_directories(sourceCard);
    ASSERT_TRUE(first->InitialiseCard(sourceCard));
}

void CFirstGenerationTest::AddSourcePad(int bank, int pad, int channels, int frames, bool lofi,
                                        int seed) {
    std::vector<std::string> files{
        source.volumeName + source.descriptor.GetSampleFilePath(bank, pad, 0, KD::CPadRecord())};
    if (channels == 2)
        files.push_back(source.volumeName +
                        source.descriptor.GetSampleFilePath(bank, pad, 1, KD::CPadRecord()));
    ASSERT_TRUE(WriteCodedFiles(files, lofi ? 4 : 8, Tone(channels, frames, seed)));
    KD::CPadRecord& record =
        source.records.at(static_cast<std::size_t>(source.descriptor.GetPadIndex(bank, pad)));
    record = KD::CPadRecord();
    // A lo-fi pad records two decoded frames as one: 1000 frames become 500, and DecodeSourcePad
    // doubles that again. An odd count loses its last frame.
    record.endFrame = lofi ? frames / 2 : frames;
    record.secondEndFrame = record.endFrame;
    record.lofi = lofi ? 1 : 0;
    record.stereo = channels == 2;
    record.flagA = 1;
    record.volume = 100 + seed;
    record.tempo = 1000 + seed;
    record.secondTempo = 1100 + seed;
    record.auxValue = seed;
    // The file must be saved before the drive is selected, since selecting reads the card from
    // disk.
    ASSERT_TRUE(KD::SaveModel(source.GetInformationFilePath(), source));
    ASSERT_TRUE(first->SelectDrive(sourceCard, 0, false));
}

// An empty result can also mean that the files could not be opened.
std::vector<int> CFirstGenerationTest::DecodeSourcePad(int bank, int pad) {
    const KD::CPadRecord& record =
        source.records.at(static_cast<std::size_t>(source.descriptor.GetPadIndex(bank, pad)));
    std::vector<std::string> files{source.GetSampleFilePath(bank, pad)};
    if (record.stereo)
        files.push_back(source.GetRightSampleFilePath(bank, pad));
    const bool lofi = record.lofi == 1;
    boost::shared_ptr<KD::CCardInputIterator> reader =
        KD::OpenCardSampleFiles(files, lofi, record.endFrame * (lofi ? 2 : 1));
    std::vector<int> samples;
    if (!reader)
        return samples;
    if (lofi)
        reader = boost::make_shared<KD::CSampleIteratorLofiDecorator>(reader);
    for (; reader->IsValid(); reader->Next())
        samples.push_back(reader->Get());
    return samples;
}

}  // namespace kdtest
