// A dialog template in its binary encoding, read back and indexed by control
// id. Two encodings exist: the classic one (an 18-byte header, 16-bit control
// ids) and the extended one (its second 16-bit word is 0xFFFF; a 26-byte
// header, help ids, 32-bit control ids). All values are little-endian 16-bit
// words and 32-bit double words; strings are NUL-terminated UTF-16.
//
// The program keeps its templates as data (DialogTemplates.h) and writes
// them in the binary encoding before reading them here, so that the reader
// and the writer check each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ui/core/DialogTemplates.h"

namespace UL {

class CDialogTemplate {
public:
    // One control's header as the template holds it.
    class CDialogItemTemplate {
    public:
        CDialogItemTemplate(bool extended, const std::uint8_t* header);
        virtual ~CDialogItemTemplate() = default;

        bool IsExtended() const { return m_extended; }
        // The header bytes: 24 extended, 18 classic.
        const std::vector<std::uint8_t>& GetHeader() const { return m_header; }
        // The control id: the 32-bit id of an extended item; the 16-bit id of
        // a classic one, where 0xFFFF (the id of controls nothing addresses)
        // reads as -1 and every other value as it stands.
        std::int32_t GetId() const;
        std::uint32_t GetStyle() const;
        std::uint32_t GetExtendedStyle() const;
        std::uint32_t GetHelpId() const;  // 0 for a classic item
        int GetX() const;
        int GetY() const;
        int GetWidth() const;
        int GetHeight() const;

    private:
        bool m_extended;
        std::vector<std::uint8_t> m_header;
    };

    using CItems = std::map<std::int32_t, std::unique_ptr<CDialogItemTemplate>>;

    CDialogTemplate() = default;
    virtual ~CDialogTemplate() = default;
    CDialogTemplate(const CDialogTemplate&) = delete;
    CDialogTemplate& operator=(const CDialogTemplate&) = delete;

    // The program's template of that id written in its binary encoding and
    // parsed; false, with the template empty, when there is no such template.
    bool Load(int id);
    // Reads a template of either encoding. Items are indexed by id; of two
    // items with the same id the first is kept. Every read is bounded by the
    // size: a template that ends early gives false and an empty template.
    bool Parse(const std::uint8_t* bytes, std::size_t size);
    bool Parse(const std::vector<std::uint8_t>& bytes) { return Parse(bytes.data(), bytes.size()); }
    // Frees the header copy and every item.
    void Clear();

    bool IsEmpty() const { return m_classicHeader.empty() && m_extendedHeader.empty(); }
    bool IsExtended() const { return m_extended; }
    // The header bytes of the encoding read (18 classic, 26 extended); the
    // other is empty.
    const std::vector<std::uint8_t>& GetClassicHeader() const { return m_classicHeader; }
    const std::vector<std::uint8_t>& GetExtendedHeader() const { return m_extendedHeader; }
    std::uint32_t GetStyle() const;
    int GetItemCount() const;  // the count the header declares
    int GetX() const;
    int GetY() const;
    int GetWidth() const;
    int GetHeight() const;

    const CItems& GetItems() const { return m_items; }
    // The item of that id, null when there is none.
    const CDialogItemTemplate* FindItem(std::int32_t id) const;

private:
    const std::vector<std::uint8_t>& Header() const;

    bool m_extended = false;
    std::vector<std::uint8_t> m_classicHeader;
    std::vector<std::uint8_t> m_extendedHeader;
    CItems m_items;
};

// The template written in the classic or the extended encoding: no menu, the
// predefined window class, the caption, the font when the style names one
// (point size; weight 400, not italic, default character set when extended),
// then every control, each starting on a 4-byte boundary, with its class as
// an ordinal or a name, its title as a text or an ordinal, and no creation
// data. A control id of -1 is written as 0xFFFF in the classic encoding.
std::vector<std::uint8_t> EncodeDialogTemplate(const CDialogTemplateData& dialog, bool extended);

}  // namespace UL
