/*
 * Writes dialog templates in a binary encoding and parses such bytes into a header copy and a map
 * of items by control id. Load joins the two halves: it finds the template data, has
 * EncodeDialogTemplate produce the bytes through CWriter, and gives them to Parse, which walks
 * them with CReader. The getters decode fields from the stored header bytes on demand, at offsets
 * that depend on the encoding. Writer and parser must therefore agree on field order, alignment
 * and the font flag.
 */
#include "ui/core/DialogTemplate.h"

#include <cstring>
#include <string>

#include "ui/core/DialogTemplatesMain.h"

namespace UL {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "templates are read as little-endian");

constexpr std::size_t kClassicHeaderSize = 18;
constexpr std::size_t kExtendedHeaderSize = 26;
constexpr std::size_t kClassicItemSize = 18;
constexpr std::size_t kExtendedItemSize = 24;
// Serves three purposes: it announces an ordinal in place of a string, marks the extended encoding
// in the header's second word, and stands for id -1 in a classic item.
constexpr std::uint16_t kOrdinalMark = 0xFFFF;

// Does no bounds check: callers must pass a header copy of full size and an offset inside it.
std::uint16_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t DoubleWord(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(Word(bytes, at)) |
           (static_cast<std::uint32_t>(Word(bytes, at + 2)) << 16);
}

int ShortAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // The cast through a signed 16-bit type keeps negative coordinates: 0xFFFE reads as -2, not
    // 65534.
    return static_cast<std::int16_t>(Word(bytes, at));
}

// A bounded reader over the template bytes; every failed read marks it.
class CReader {
public:
    CReader(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}

    bool Ok() const { return m_ok; }
    std::size_t Position() const { return m_at; }

    bool Take(std::size_t count, const std::uint8_t** start) {
        // The position never exceeds the size, so the subtraction cannot wrap, whereas adding
        // count to the position could. A failure is sticky and leaves the position where it was,
        // so callers may chain reads and test Ok once at the end.
        if (!m_ok || m_size - m_at < count) {
            m_ok = false;
            return false;
        }
        *start = m_bytes + m_at;
        m_at += count;
        return true;
    }
    std::uint16_t ReadWord() {
        const std::uint8_t* p = nullptr;
        if (!Take(2, &p))
            return 0;
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    void Skip(std::size_t count) {
        const std::uint8_t* p = nullptr;
        Take(count, &p);
    }
    // A NUL-terminated UTF-16 string.
    void SkipString() {
        // A failed read returns 0 as well, so a string without a terminator ends the loop at the
        // end of the data, with the reader marked as failed.
        while (m_ok && ReadWord() != 0) {
        }
    }
    // 0xFFFF and an ordinal word, or a string.
    void SkipOrdinalOrString() {
        if (!m_ok || m_size - m_at < 2) {
            m_ok = false;
            return;
        }
        // Peeks without advancing: if the word is no ordinal mark it is already the string's first
        // character, or its terminator, and SkipString must still see it.
        const std::uint16_t first =
            static_cast<std::uint16_t>(m_bytes[m_at] | (m_bytes[m_at + 1] << 8));
        if (first == kOrdinalMark) {
            Skip(4);
            return;
        }
        SkipString();
    }
    // Items start on a 4-byte boundary of the template.
    void AlignToDoubleWord() {
        // The outer modulo turns a full 4 into 0: position 30 needs 2 bytes of padding, position
        // 32 none.
        const std::size_t padding = (4 - m_at % 4) % 4;
        if (padding != 0)
            Skip(padding);
    }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_ok = true;
};

// Appends little-endian values to a growing buffer. Alignment is counted from the start of that
// buffer, as CReader counts it from the start of the template.
class CWriter {
public:
    void Word(std::uint16_t value) {
        m_bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void DoubleWord(std::uint32_t value) {
        Word(static_cast<std::uint16_t>(value & 0xFFFF));
        Word(static_cast<std::uint16_t>(value >> 16));
    }
    void Short(std::int16_t value) { Word(static_cast<std::uint16_t>(value)); }
    void Byte(std::uint8_t value) { m_bytes.push_back(value); }
    // UTF-8 to NUL-terminated UTF-16; a malformed byte becomes U+FFFD.
    void String(const char* utf8) {
        // A null pointer is written like an empty string, as a lone terminator, so the parser
        // still finds a string in that place.
        const std::string text = utf8 ? utf8 : "";
        std::size_t i = 0;
        while (i < text.size()) {
            const unsigned char lead = static_cast<unsigned char>(text[i]);
            std::uint32_t code = 0xFFFD;
            std::size_t length = 1;
            if (lead < 0x80) {
                code = lead;
            } else if (lead >= 0xC2 && lead < 0xF5) {
                length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
                // The mask keeps the payload bits of the lead byte: 0x1F for a two-byte sequence,
                // 0x0F for three, 0x07 for four.
                code = lead & (0x3F >> (length - 1));
                for (std::size_t k = 1; k < length; ++k) {
                    // A sequence cut off by the end of the text reads 0 here, which fails the
                    // continuation test below.
                    const unsigned char next =
                        i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
                    if ((next & 0xC0) != 0x80) {
                        code = 0xFFFD;
                        // Only the bytes accepted so far are consumed, so the one that broke the
                        // sequence is decoded afresh: E2 41 gives U+FFFD and then 'A'.
                        length = k;
                        break;
                    }
                    code = (code << 6) | (next & 0x3F);
                }
            }
            if (code >= 0x10000) {
                // Splits the code into a surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D
                // and 0xDE00.
                code -= 0x10000;
                Word(static_cast<std::uint16_t>(0xD800 + (code >> 10)));
                Word(static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
            } else {
                Word(static_cast<std::uint16_t>(code));
            }
            i += length;
        }
        Word(0);
    }
    void AlignToDoubleWord() {
        while (m_bytes.size() % 4 != 0)
            m_bytes.push_back(0);
    }
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace

// -- Items ----------------------------------------------------------------

CDialogTemplate::CDialogItemTemplate::CDialogItemTemplate(bool extended, const std::uint8_t* header)
    : m_extended(extended),
      m_header(header, header + (extended ? kExtendedItemSize : kClassicItemSize)) {}

std::int32_t CDialogTemplate::CDialogItemTemplate::GetId() const {
    if (m_extended)
        return static_cast<std::int32_t>(DoubleWord(m_header, 20));
    const std::uint16_t id = Word(m_header, 16);
    return id == kOrdinalMark ? -1 : static_cast<std::int32_t>(id);
}

std::uint32_t CDialogTemplate::CDialogItemTemplate::GetStyle() const {
    // An extended item begins with help id, extended style and style, a classic one with style and
    // extended style. The extended style thus sits at offset 4 in both.
    return DoubleWord(m_header, m_extended ? 8 : 0);
}

std::uint32_t CDialogTemplate::CDialogItemTemplate::GetExtendedStyle() const {
    return DoubleWord(m_header, 4);
}

std::uint32_t CDialogTemplate::CDialogItemTemplate::GetHelpId() const {
    return m_extended ? DoubleWord(m_header, 0) : 0;
}

int CDialogTemplate::CDialogItemTemplate::GetX() const {
    return ShortAt(m_header, m_extended ? 12 : 8);
}
int CDialogTemplate::CDialogItemTemplate::GetY() const {
    return ShortAt(m_header, m_extended ? 14 : 10);
}
int CDialogTemplate::CDialogItemTemplate::GetWidth() const {
    return ShortAt(m_header, m_extended ? 16 : 12);
}
int CDialogTemplate::CDialogItemTemplate::GetHeight() const {
    return ShortAt(m_header, m_extended ? 18 : 14);
}

// -- Template -------------------------------------------------------------

bool CDialogTemplate::Load(int id) {
    Clear();
    const CDialogTemplateData* data = FindDialogTemplate(id);
    if (!data)
        return false;
    return Parse(EncodeDialogTemplate(*data, IsExtendedDialogTemplate(id)));
}

bool CDialogTemplate::Parse(const std::uint8_t* bytes, std::size_t size) {
    Clear();
    // Four bytes are needed to tell the encodings apart. In a classic template the second word is
    // the upper half of the style, so a style with 0xFFFF there would be taken for an extended
    // header.
    if (!bytes || size < 4) {
        return false;
    }
    const bool extended = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8)) == kOrdinalMark;
    CReader reader(bytes, size);
    const std::uint8_t* header = nullptr;
    const std::size_t headerSize = extended ? kExtendedHeaderSize : kClassicHeaderSize;
    if (!reader.Take(headerSize, &header))
        return false;
    std::vector<std::uint8_t> headerCopy(header, header + headerSize);
    const std::uint32_t style = DoubleWord(headerCopy, extended ? 12 : 0);
    const int count = Word(headerCopy, extended ? 16 : 8);

    reader.SkipOrdinalOrString();  // menu
    reader.SkipOrdinalOrString();  // window class
    reader.SkipString();           // caption
    if (style & DIALOG_SETFONT) {
        // The extended encoding adds a weight word, an italic byte and a character set byte to the
        // point size word, hence 6 bytes instead of 2.
        reader.Skip(extended ? 6 : 2);  // point size (weight, italic, character set)
        reader.SkipString();            // face name
    }
    CItems items;
    for (int i = 0; i < count && reader.Ok(); ++i) {
        reader.AlignToDoubleWord();
        const std::uint8_t* itemHeader = nullptr;
        if (!reader.Take(extended ? kExtendedItemSize : kClassicItemSize, &itemHeader))
            break;
        auto item = std::make_unique<CDialogItemTemplate>(extended, itemHeader);
        const std::int32_t itemId = item->GetId();
        // Controls sharing an id, such as several with -1, leave one entry, so the map can hold
        // fewer items than GetItemCount reports.
        items.emplace(itemId, std::move(item));  // the first of an id stays
        reader.SkipOrdinalOrString();            // class
        reader.SkipOrdinalOrString();            // title
        // The word gives the number of creation data bytes that follow it, not counting itself.
        const std::uint16_t creationBytes = reader.ReadWord();
        reader.Skip(creationBytes);
    }
    // Members are filled only once the whole template has been read. On failure the object stays
    // as Clear left it, without a partial set of items.
    if (!reader.Ok())
        return false;
    m_extended = extended;
    (extended ? m_extendedHeader : m_classicHeader).swap(headerCopy);
    m_items.swap(items);
    return true;
}

void CDialogTemplate::Clear() {
    m_extended = false;
    m_classicHeader.clear();
    m_extendedHeader.clear();
    m_items.clear();
}

const std::vector<std::uint8_t>& CDialogTemplate::Header() const {
    // An empty template yields the empty classic header, which is why the getters test IsEmpty
    // before decoding from it.
    return m_extended ? m_extendedHeader : m_classicHeader;
}

std::uint32_t CDialogTemplate::GetStyle() const {
    return IsEmpty() ? 0 : DoubleWord(Header(), m_extended ? 12 : 0);
}

int CDialogTemplate::GetItemCount() const {
    return IsEmpty() ? 0 : Word(Header(), m_extended ? 16 : 8);
}

int CDialogTemplate::GetX() const {
    return IsEmpty() ? 0 : ShortAt(Header(), m_extended ? 18 : 10);
}
int CDialogTemplate::GetY() const {
    return IsEmpty() ? 0 : ShortAt(Header(), m_extended ? 20 : 12);
}
int CDialogTemplate::GetWidth() const {
    return IsEmpty() ? 0 : ShortAt(Header(), m_extended ? 22 : 14);
}
int CDialogTemplate::GetHeight() const {
    return IsEmpty() ? 0 : ShortAt(Header(), m_extended ? 24 : 16);
}

const CDialogTemplate::CDialogItemTemplate* CDialogTemplate::FindItem(std::int32_t id) const {
    const auto found = m_items.find(id);
    return found == m_items.end() ? nullptr : found->second.get();
}

// -- Writing --------------------------------------------------------------

std::vector<std::uint8_t> EncodeDialogTemplate(const CDialogTemplateData& dialog, bool extended) {
    CWriter out;
    const std::uint16_t count = static_cast<std::uint16_t>(dialog.items.size());
    if (extended) {
        out.Word(1);  // version
        out.Word(kOrdinalMark);
        out.DoubleWord(0);  // help id
        out.DoubleWord(dialog.extendedStyle);
        out.DoubleWord(dialog.style);
    } else {
        out.DoubleWord(dialog.style);
        out.DoubleWord(dialog.extendedStyle);
    }
    out.Word(count);
    out.Short(dialog.x);
    out.Short(dialog.y);
    out.Short(dialog.cx);
    out.Short(dialog.cy);
    out.Word(0);  // no menu
    out.Word(0);  // the predefined dialog class
    out.String(dialog.caption);
    // Parse tests the same flag to decide whether a font follows; if the two disagreed, the items
    // would be read from the wrong position.
    if (dialog.style & DIALOG_SETFONT) {
        out.Word(dialog.pointSize);
        if (extended) {
            out.Word(400);  // weight
            out.Byte(0);    // not italic
            out.Byte(1);    // default character set
        }
        out.String(dialog.faceName);
    }
    for (const CDialogItemData& item : dialog.items) {
        // Padding goes before an item, not after it, so the template's end is left unpadded, and
        // Parse likewise aligns just before it takes an item header.
        out.AlignToDoubleWord();
        if (extended) {
            out.DoubleWord(0);  // help id
            out.DoubleWord(item.extendedStyle);
            out.DoubleWord(item.style);
        } else {
            out.DoubleWord(item.style);
            out.DoubleWord(item.extendedStyle);
        }
        out.Short(item.x);
        out.Short(item.y);
        out.Short(item.cx);
        out.Short(item.cy);
        if (extended)
            out.DoubleWord(static_cast<std::uint32_t>(item.id));
        else
            out.Word(static_cast<std::uint16_t>(item.id));  // -1 becomes 0xFFFF
        if (item.classOrdinal != CLASS_NAMED) {
            out.Word(kOrdinalMark);
            out.Word(item.classOrdinal);
        } else {
            out.String(item.className);
        }
        if (item.titleOrdinal != 0) {
            out.Word(kOrdinalMark);
            out.Word(item.titleOrdinal);
        } else {
            out.String(item.text);
        }
        out.Word(0);  // no creation data
    }
    // Bytes() returns a reference to the writer's member, so without the move the buffer would be
    // copied.
    return std::move(out.Bytes());
}

}  // namespace UL
