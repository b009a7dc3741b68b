// Pad-information files: byte layout of both record formats, reading rules
// and the conversions to and from the card model.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "card/files/Model.h"
#include "card/files/SampleInformation.h"

namespace {

using KD::CModel;
using KD::CPadRecord;
using Bytes = std::string;

// Takes ints so that values above 0x7F can be listed without a narrowing error where char is
// signed. The cast keeps the low eight bits, and zero bytes are kept because the string carries
// its own length.
Bytes Hex(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values)
        b.push_back(static_cast<char>(v));
    return b;
}

// Repeats a record to build a whole file, so n is the pad count of the card type: 120, 96 or 128.
// Zero gives an empty string.
Bytes Repeat(const Bytes& b, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i)
        out += b;
    return out;
}

// Turns a model into file bytes by way of the dto. It uses EXPECT and not ASSERT because ASSERT
// returns void and cannot stand in a function with a result. A refused conversion is reported as a
// failure and gives an empty string, so pass only models that can be stored.
Bytes Written(const CModel& model) {
    const auto dto = KD::ToSampleInformationDto(model);
    EXPECT_TRUE(dto);
    if (!dto)
        return Bytes();
    std::ostringstream out(std::ios::out | std::ios::binary);
    EXPECT_TRUE(dto->Write(out));
    return out.str();
}

// Reads bytes as the card type's file; empty when the read or the conversion fails.
boost::shared_ptr<CModel> ReadBack(int type, const Bytes& bytes) {
    // The type must be 0, 1 or 2: other types give an empty pointer, and the next steps use it
    // without a check.
    const auto dto = KD::CreateSampleInformationDto(type);
    std::istringstream in(bytes, std::ios::in | std::ios::binary);
    if (!dto->Read(in))
        return boost::shared_ptr<CModel>();
    return KD::ToModel(*dto);
}

// Four positions of 0x200, since frame 0 lies 512 bytes into the file; then volume 127, four zero
// flag bytes, 1 for WAV, 1 channel and a zero auxValue; last, both tempos as 0x3FC, which is 1020.
const Bytes kDefault32 = Repeat(Hex({0x00, 0x00, 0x02, 0x00}), 4) +
                         Hex({0x7F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00}) +
                         Repeat(Hex({0x00, 0x00, 0x03, 0xFC}), 2);
// The positions here are plain frame numbers, so an empty pad starts with zeros. Twelve bytes of
// positions and five of flags come before the volume at offset 17; each tempo takes two bytes,
// with auxValue between them.
const Bytes kDefault23 = Bytes(17, '\0') + Hex({0x7F, 0x03, 0xFC, 0x00, 0x03, 0xFC});

TEST(SampleInformation, DefaultRecordsAreWrittenByteForByte) {
    ASSERT_EQ(kDefault32.size(), 32u);
    ASSERT_EQ(kDefault23.size(), 23u);
    // The repeat counts are the pad counts: an untouched model still writes a record for each pad,
    // 120 * 32 = 3840 bytes for type 2.
    EXPECT_EQ(Written(CModel(2)), Repeat(kDefault32, 120));
    EXPECT_EQ(Written(CModel(0)), Repeat(kDefault23, 96));
    EXPECT_EQ(Written(CModel(1)), Repeat(kDefault23, 128));
}

// Every model field lands in its own bytes: one field changed at a time,
// the record compared with the default record.
struct FieldCase {
    const char* name;
    // Changes one record of a default model; the fields it leaves alone must keep their default
    // bytes.
    std::function<void(CPadRecord&)> set;
    // Counted from the start of the record, not of the file.
    std::size_t offset;
    // The bytes expected from the offset on. Empty means that the field is not stored, so the
    // record must equal the default one.
    Bytes bytes;
};

// Writes a model with one changed record for each case and compares three whole records, so a
// field that spills into a neighbouring byte or record is caught too. The model needs at least
// three records.
void ExpectFieldLayout(int type, const Bytes& defaultRecord, const std::vector<FieldCase>& cases) {
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        CModel model(type);
        // Record 1 has a neighbour on both sides, and both must come out as default records.
        c.set(model.records[1]);
        const Bytes all = Written(model);
        const std::size_t size = defaultRecord.size();
        ASSERT_EQ(all.size(), size * model.records.size());
        Bytes expected = defaultRecord;
        // Overwrites in place and keeps the record length. With empty bytes nothing is replaced,
        // which is how the cases for fields that are not stored work.
        expected.replace(c.offset, c.bytes.size(), c.bytes);
        EXPECT_EQ(all.substr(0, size), defaultRecord);
        EXPECT_EQ(all.substr(size, size), expected);
        EXPECT_EQ(all.substr(2 * size, size), defaultRecord);
    }
}

// A position is stored as 512 + frame * 2 * channels, rounded down to a multiple of 4, high byte
// first. Frame 10 in mono gives 532 = 0x214; frame 3 gives 518, stored as 516 = 0x204. For lofi
// and flagA only the value 1 is stored as 1, while auxValue keeps its low byte.
TEST(SampleInformation, FieldsOfThe32ByteRecord) {
    ExpectFieldLayout(
        2, kDefault32,
        {
            {"startFrame", [](CPadRecord& r) { r.startFrame = 10; }, 0, Hex({0, 0, 0x02, 0x14})},
            {"endFrame", [](CPadRecord& r) { r.endFrame = 0x12345; }, 4,
             Hex({0, 0x02, 0x48, 0x88})},
            {"secondStartFrame", [](CPadRecord& r) { r.secondStartFrame = 2; }, 8,
             Hex({0, 0, 0x02, 0x04})},
            {"secondEndFrame", [](CPadRecord& r) { r.secondEndFrame = 3; }, 12,
             Hex({0, 0, 0x02, 0x04})},
            {"volume", [](CPadRecord& r) { r.volume = -128; }, 16, Hex({0x80})},
            {"lofi", [](CPadRecord& r) { r.lofi = 1; }, 17, Hex({1})},
            {"lofi other than 1", [](CPadRecord& r) { r.lofi = 3; }, 17, Hex({0})},
            {"flagB", [](CPadRecord& r) { r.flagB = true; }, 18, Hex({1})},
            {"flagA", [](CPadRecord& r) { r.flagA = 1; }, 19, Hex({1})},
            {"flagA other than 1", [](CPadRecord& r) { r.flagA = 2; }, 19, Hex({0})},
            {"flagC", [](CPadRecord& r) { r.flagC = true; }, 20, Hex({1})},
            {"AIFF", [](CPadRecord& r) { r.fileType = 1; }, 21, Hex({0})},
            {"WAV", [](CPadRecord& r) { r.fileType = 2; }, 21, Hex({1})},
            {"stereo", [](CPadRecord& r) { r.stereo = true; }, 22, Hex({2})},
            {"auxValue", [](CPadRecord& r) { r.auxValue = 0x1AB; }, 23, Hex({0xAB})},
            {"tempo", [](CPadRecord& r) { r.tempo = 70000; }, 24, Hex({0, 0, 0x11, 0x70})},  // 4464
            {"secondTempo", [](CPadRecord& r) { r.secondTempo = 1200; }, 28,
             Hex({0, 0, 0x04, 0xB0})},
            {"stereo positions",
             [](CPadRecord& r) {
                 // Stereo doubles the bytes per frame, so end frame 3 becomes 512 + 12 = 0x20C and
                 // needs no rounding. The expected 19 bytes run from offset 4 to the channel byte
                 // at 22, which shows that the zero positions stay at 0x200.
                 r.stereo = true;
                 r.endFrame = 3;
             },
             4, Hex({0, 0, 0x02, 0x0C, 0, 0, 0x02, 0, 0, 0, 0x02, 0, 0x7F, 0, 0, 0, 0, 1, 2})},
        });
}

// Positions are frame numbers without base or rounding, and the two second positions come before
// endFrame. Bytes and tempos keep the low bits of the model value: flagA 0x102 is stored as 2, and
// tempo 70000 = 0x11170 as 0x1170. Unlike in the 32-byte record, flagA may hold values other than
// 0 and 1.
TEST(SampleInformation, FieldsOfThe23ByteRecord) {
    ExpectFieldLayout(
        0, kDefault23,
        {
            {"secondStartFrame", [](CPadRecord& r) { r.secondStartFrame = 0x01020304; }, 0,
             Hex({1, 2, 3, 4})},
            {"secondEndFrame", [](CPadRecord& r) { r.secondEndFrame = 7; }, 4, Hex({0, 0, 0, 7})},
            {"endFrame", [](CPadRecord& r) { r.endFrame = 0x10000; }, 8, Hex({0, 1, 0, 0})},
            {"startFrame is not stored", [](CPadRecord& r) { r.startFrame = 5; }, 0, Bytes()},
            {"fileType is not stored", [](CPadRecord& r) { r.fileType = 1; }, 0, Bytes()},
            {"lofi", [](CPadRecord& r) { r.lofi = 1; }, 12, Hex({1})},
            {"stereo", [](CPadRecord& r) { r.stereo = true; }, 13, Hex({1})},
            {"flagA", [](CPadRecord& r) { r.flagA = 0x102; }, 14, Hex({2})},
            {"flagB", [](CPadRecord& r) { r.flagB = true; }, 15, Hex({1})},
            {"flagC", [](CPadRecord& r) { r.flagC = true; }, 16, Hex({1})},
            {"volume", [](CPadRecord& r) { r.volume = 200; }, 17, Hex({200})},
            {"tempo", [](CPadRecord& r) { r.tempo = 70000; }, 18, Hex({0x11, 0x70})},
            {"auxValue", [](CPadRecord& r) { r.auxValue = 9; }, 20, Hex({9})},
            {"secondTempo", [](CPadRecord& r) { r.secondTempo = 0x1234; }, 21, Hex({0x12, 0x34})},
        });
}

// Fills each record with its own values, chosen so that the format of the type stores them without
// loss. A field added here must keep to that, and must avoid the all-ones value of its width, or
// the round trip fails.
CModel VariedModel(int type) {
    CModel model(type);
    for (std::size_t i = 0; i < model.records.size(); ++i) {
        CPadRecord& r = model.records[i];
        const int k = static_cast<int>(i);
        // Moduli of 3, 2, 4, 5 and 7 make the flags vary independently, so two swapped flag bytes
        // show up in some record.
        r.stereo = k % 3 == 0;
        // Positions that survive the 4-byte rounding of the 32-byte format.
        r.startFrame = type == 2 ? 2 * k : 0;
        // Even frames keep mono offsets at multiples of 4: record 1 ends at 1000 + 2222 = 3222,
        // stored as 512 + 6444 = 6956.
        r.endFrame = 1000 + 2 * k * 1111;
        r.secondStartFrame = 4 * k;
        r.secondEndFrame = 2000 + 2 * k;
        // The 32-byte format has no value for a missing file type, so type 2 alternates between 1
        // and 2. The other formats do not store the field and read it back as 0.
        r.fileType = type == 2 ? 1 + k % 2 : 0;
        r.lofi = k % 2;
        r.flagA = k % 4 == 1 ? 1 : 0;
        r.flagB = k % 5 == 0;
        r.flagC = k % 7 == 0;
        // The results are even, so their low byte cannot be 0xFF, which would refuse the record.
        // Type 2 runs from -128 to 110 to fit a signed byte, the others from 0 up to 254 to fit an
        // unsigned one.
        r.volume = type == 2 ? 2 * k - 128 : 2 * k;  // never a 0xFF byte
        r.tempo = 500 + k;
        r.auxValue = k;
        // The largest value is 60000 + 127, above the signed 16-bit range but below 0xFFFF, so it
        // also proves that the tempo is read as unsigned.
        r.secondTempo = 60000 + k;
    }
    return model;
}

TEST(SampleInformation, RecordsRoundTrip) {
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        const CModel model = VariedModel(type);
        const Bytes bytes = Written(model);
        ASSERT_EQ(bytes.size(),
                  static_cast<std::size_t>(model.descriptor.GetInformationFileSize()));
        const auto back = ReadBack(type, bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->descriptor.GetType(), type);
        // The file holds pad records and nothing else, so the volume name stays empty and both ids
        // stay at -1 after reading.
        EXPECT_TRUE(back->volumeName.empty());
        EXPECT_EQ(back->bankId, -1);
        EXPECT_EQ(back->padId, -1);
        ASSERT_EQ(back->records.size(), model.records.size());
        for (std::size_t i = 0; i < model.records.size(); ++i) {
            EXPECT_TRUE(back->records[i] == model.records[i]) << "record " << i;
        }
        // Writing the model that was read must give the same bytes, which also covers anything the
        // record comparison would miss.
        EXPECT_EQ(Written(*back), bytes);
    }
}

TEST(SampleInformation, ConversionsOnTheWayBack) {
    // 32 bytes: a mono position is rounded down to an even frame; the volume
    // byte is signed; a tempo above 16 bits keeps only its low 16 bits.
    CModel mx(2);
    // Mono: 512 + 6 = 518 is cut to 516, which reads back as (516 - 512) / 2 = 2. The same frame
    // in stereo gives 524, already a multiple of 4, so record 1 keeps its 3.
    mx.records[0].endFrame = 3;
    mx.records[1].stereo = true;
    mx.records[1].endFrame = 3;
    mx.records[2].volume = 0x80;
    mx.records[3].tempo = 70000;
    const auto mxBack = ReadBack(2, Written(mx));
    ASSERT_TRUE(mxBack);
    EXPECT_EQ(mxBack->records[0].endFrame, 2);
    EXPECT_EQ(mxBack->records[1].endFrame, 3);
    EXPECT_EQ(mxBack->records[2].volume, -128);
    EXPECT_EQ(mxBack->records[3].tempo, 4464);
    // A pad without a file type is stored as WAV.
    EXPECT_EQ(mxBack->records[4].fileType, 2);

    // 23 bytes: the volume byte is unsigned, startFrame and fileType are not kept.
    CModel first(0);
    first.records[0].volume = 0x80;
    first.records[1].startFrame = 5;
    first.records[1].fileType = 2;
    const auto firstBack = ReadBack(0, Written(first));
    ASSERT_TRUE(firstBack);
    EXPECT_EQ(firstBack->records[0].volume, 128);
    EXPECT_EQ(firstBack->records[1].startFrame, 0);
    EXPECT_EQ(firstBack->records[1].fileType, 0);
}

// A file loads when it holds at least the full set of records: 120 * 32 = 3840, 96 * 23 = 2208 or
// 128 * 23 = 2944 bytes. One byte less refuses it, even when many whole records are there; bytes
// after the last record are ignored.
TEST(SampleInformation, FileLengthDecides) {
    struct Case {
        int type;
        std::size_t size;
        bool loads;
    };
    const Case cases[] = {
        {2, 3840, true}, {2, 3839, false},      {2, 3841, true},  {2, 0, false},
        {2, 32, false},  {2, 3840 - 32, false}, {0, 2208, true},  {0, 2207, false},
        {0, 2209, true}, {1, 2944, true},       {1, 2943, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.size);
        const Bytes full = Written(VariedModel(c.type));
        // substr stops at the end of the string, so a size beyond the full file gives the whole
        // file here and the filler is added below.
        Bytes bytes = full.substr(0, c.size);
        if (c.size > full.size())
            bytes += Bytes(c.size - full.size(), '\xEE');
        EXPECT_EQ(static_cast<bool>(ReadBack(c.type, bytes)), c.loads);
    }
}

// A field holding the all-ones value of its width marks a broken record: the
// whole file is refused and the records read before stay.
TEST(SampleInformation, AnyFieldOfAllOnesRejectsTheFile) {
    struct Layout {
        int type;
        int recordSize;
        std::vector<std::pair<int, int>> fields;  // offset, width
    };
    const Layout layouts[] = {
        {2,
         32,
         {{0, 4},
          {4, 4},
          {8, 4},
          {12, 4},
          {16, 1},
          {17, 1},
          {18, 1},
          {19, 1},
          {20, 1},
          {21, 1},
          {22, 1},
          {23, 1},
          {24, 4},
          {28, 4}}},
        {0,
         23,
         {{0, 4},
          {4, 4},
          {8, 4},
          {12, 1},
          {13, 1},
          {14, 1},
          {15, 1},
          {16, 1},
          {17, 1},
          {18, 2},
          {20, 1},
          {21, 2}}},
        {1, 23, {{18, 2}, {21, 2}}},
    };
    for (const Layout& l : layouts) {
        const Bytes good = Written(VariedModel(l.type));
        for (const auto& field : l.fields) {
            // The first, a middle and the last record: the last index is 119, 95 or 127, and 57
            // exists in all three types. A bad last record shows that the records before it are
            // not taken over.
            for (int record : {0, 57, static_cast<int>(good.size()) / l.recordSize - 1}) {
                SCOPED_TRACE(testing::Message() << "type " << l.type << " record " << record
                                                << " offset " << field.first);
                Bytes bad = good;
                bad.replace(static_cast<std::size_t>(record * l.recordSize + field.first),
                            static_cast<std::size_t>(field.second),
                            Bytes(static_cast<std::size_t>(field.second), '\xFF'));
                // One dto reads the good file and then the bad one. The failed read must leave the
                // earlier records in place, so a reader may not replace them before the whole file
                // has passed.
                const auto dto = KD::CreateSampleInformationDto(l.type);
                std::istringstream goodIn(good, std::ios::in | std::ios::binary);
                ASSERT_TRUE(dto->Read(goodIn));
                std::istringstream badIn(bad, std::ios::in | std::ios::binary);
                EXPECT_FALSE(dto->Read(badIn));
                const auto kept = KD::ToModel(*dto);
                ASSERT_TRUE(kept);
                EXPECT_EQ(Written(*kept), good);
            }
        }
    }
    // Fields one short of all ones are ordinary values.
    Bytes almost = Repeat(kDefault32, 120);
    // The mark counts for the full width of a field: 0xFE in the volume byte and 0xFFFFFFFE in the
    // four-byte tempo are both accepted.
    almost.replace(16, 1, Hex({0xFE}));
    almost.replace(24, 4, Hex({0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_TRUE(ReadBack(2, almost));
}

// A frame is (offset - 512) / (2 * channels), with a count of 0 taken as 1. Three channels divide
// by 6, so 6512 gives 1000, yet only a count of 2 sets stereo. The offset is unsigned but the
// result may be negative: (100 - 512) / 2 = -206.
TEST(SampleInformation, ChannelByteOfTheRecord) {
    struct Case {
        int channels;
        std::uint32_t endOffset;
        int endFrame;
        bool stereo;
    };
    const Case cases[] = {
        {1, 512 + 2 * 1000, 1000, false},
        {2, 512 + 4 * 1000, 1000, true},
        {0, 512 + 2 * 1000, 1000, false},  // no channel count: read as one channel
        {3, 512 + 6 * 1000, 1000, false},
        {1, 0xFFFFFFFC, 2147483390, false},  // offsets above 2^31 are positive positions
        {1, 100, -206, false},               // below the sample data, as the arithmetic gives
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " " << c.endOffset);
        Bytes bytes = Repeat(kDefault32, 120);
        Bytes& b = bytes;
        const std::size_t at = 32 * 5;
        b[at + 22] = static_cast<char>(c.channels);
        // Writes the end offset high byte first: the shift goes 24, 16, 8, 0.
        for (int i = 0; i < 4; ++i)
            b[at + 4 + i] = static_cast<char>((c.endOffset >> (24 - 8 * i)) & 0xFF);
        const auto model = ReadBack(2, bytes);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->records[5].endFrame, c.endFrame);
        EXPECT_EQ(model->records[5].stereo, c.stereo);
        // The start offset is still 0x200 from the default record, which is frame 0 whatever the
        // channel count.
        EXPECT_EQ(model->records[5].startFrame, 0);
    }
}

// A record is refused when a stored field would become all ones, as the reader would reject the
// file, or when a position does not fit. The check applies to the stored bytes: volume -1 and 255
// both give 0xFF, auxValue 0x1FF is cut to 0xFF, and secondTempo 0x1FFFF to 0xFFFF.
TEST(SampleInformation, RecordsThatCannotBeStoredRefuseTheConversion) {
    struct Case {
        const char* name;
        int type;
        std::function<void(CPadRecord&)> set;
    };
    const Case cases[] = {
        {"volume 255", 2,
         [](CPadRecord& r) {
             r.volume = 255;
         }},
        {"volume -1", 2,
         [](CPadRecord& r) {
             r.volume = -1;
         }},
        {"auxValue 0x1FF", 2,
         [](CPadRecord& r) {
             r.auxValue = 0x1FF;
         }},
        {"stereo end past 4 GB", 2,
         [](CPadRecord& r) {
             r.stereo = true;
             r.endFrame = 0x7FFFFFFF;
         }},
        {"mono end past 4 GB", 2,
         [](CPadRecord& r) {
             // 2 * 0x7FFFFFFF + 512 is 0x1000001FE, which needs more than 32 bits.
             r.endFrame = 0x7FFFFFFF;
         }},
        {"start far below 0", 2,
         [](CPadRecord& r) {
             // 512 - 2000 = -1488, a position before the start of the file.
             r.startFrame = -1000;
         }},
        {"volume 255", 0,
         [](CPadRecord& r) {
             r.volume = 255;
         }},
        {"tempo 0xFFFF", 0,
         [](CPadRecord& r) {
             r.tempo = 0xFFFF;
         }},
        {"secondTempo 0x1FFFF", 1,
         [](CPadRecord& r) {
             r.secondTempo = 0x1FFFF;
         }},
        {"lofi 0xFF", 0,
         [](CPadRecord& r) {
             r.lofi = 0xFF;
         }},
        {"flagA 0xFF", 1,
         [](CPadRecord& r) {
             r.flagA = 0xFF;
         }},
        {"negative end", 0,
         [](CPadRecord& r) {
             r.endFrame = -1;
         }},
        {"negative second start", 0,
         [](CPadRecord& r) {
             // As 32 bits, -5 is 0xFFFFFFFB and not all ones, so this case shows that a negative
             // frame is refused for itself.
             r.secondStartFrame = -5;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModel model(c.type);
        // Record 17 exists in all three types and lies past the first bank, so one bad record
        // anywhere in the model must refuse the whole conversion.
        c.set(model.records[17]);
        EXPECT_FALSE(KD::ToSampleInformationDto(model));
    }
    // The largest mono end that still fits is stored and read back.
    CModel model(2);
    // The offset is 2 * 0x7FFFFEFE + 512 = 0xFFFFFFFC, the highest multiple of 4 in 32 bits and
    // still short of the all-ones mark.
    model.records[0].endFrame = 0x7FFFFEFE;
    const auto back = ReadBack(2, Written(model));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->records[0].endFrame, 0x7FFFFEFE);
}

TEST(SampleInformation, FirstGenerationFramesBeyondTheModelRange) {
    Bytes bytes = Repeat(kDefault23, 96);
    // Offset 8 of record 3 is its endFrame. 0x80000000 is one more than the model's int can hold,
    // so the file gives no model; 0x7FFFFFFF below is the largest value that does.
    bytes.replace(23 * 3 + 8, 4, Hex({0x80, 0, 0, 0}));
    EXPECT_FALSE(ReadBack(0, bytes));
    bytes.replace(23 * 3 + 8, 4, Hex({0x7F, 0xFF, 0xFF, 0xFF}));
    const auto model = ReadBack(0, bytes);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->records[3].endFrame, 0x7FFFFFFF);
}

TEST(SampleInformation, ObjectsAndStreams) {
    EXPECT_FALSE(KD::CreateSampleInformationDto(3));
    EXPECT_FALSE(KD::CreateSampleInformationDto(-1));
    for (int type : {0, 1, 2}) {
        const auto dto = KD::CreateSampleInformationDto(type);
        ASSERT_TRUE(dto);
        EXPECT_EQ(dto->GetType(), type);
        EXPECT_TRUE(dto->IsBigEndian());
        std::istringstream anything("no signature");
        // The format has no signature to test, so IsReadable accepts any text; the length and the
        // field values decide later, in Read.
        EXPECT_TRUE(dto->IsReadable(anything));
        // An empty dto counts as valid but still gives no model, so IsValid alone does not promise
        // that ToModel succeeds.
        EXPECT_TRUE(dto->IsValid());  // no records yet
        EXPECT_FALSE(KD::ToModel(*dto));
    }

    // A record count other than the pad count.
    KD::CSampleInformationDtoKd770mx partial;
    std::istringstream in(Repeat(kDefault32, 120), std::ios::in | std::ios::binary);
    ASSERT_TRUE(partial.Read(in));
    // Leaves 119 records for 120 pads. Once there are records, their number must match the pad
    // count exactly.
    partial.records.pop_back();
    EXPECT_FALSE(partial.IsValid());
    EXPECT_FALSE(KD::ToModel(partial));

    // A stream that has failed before reading or writing.
    KD::CSampleInformationDtoKd770mx dto;
    std::istringstream failed(Repeat(kDefault32, 120));
    // The bytes themselves are good, so it is the stream state that makes Read fail; the dto must
    // then stay without records.
    failed.setstate(std::ios::failbit);
    EXPECT_FALSE(dto.Read(failed));
    EXPECT_TRUE(dto.records.empty());
    const auto full = KD::ToSampleInformationDto(CModel(2));
    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    EXPECT_FALSE(full->Write(bad));
}

}  // namespace
