// Card types: the constants, folders and file names of one kind of card.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

namespace KD {

struct CPadRecord;

// What every card operation asks of a card type. Paths are relative to the
// card's root: they begin with "/" and use "/" as separator.
class ITargetDescriptor {
public:
    virtual int GetType() const = 0;
    virtual int GetPadsPerBank() const = 0;
    virtual int GetBankCount() const = 0;
    virtual int GetPadCount() const = 0;
    virtual int GetBitsPerSample() const = 0;
    virtual int GetLofiBitsPerSample() const = 0;
    virtual int GetDecodedBitsPerSample() const = 0;
    virtual int GetRecordSize() const = 0;
    virtual int GetInformationFileSize() const = 0;
    virtual std::string GetSampleFolder() const = 0;
    virtual std::string GetSampleFilePath(int bank, int pad, int channel,
                                          const CPadRecord& record) const = 0;
    virtual std::string GetInformationFilePath() const = 0;
    virtual std::string GetPatternFileMask() const = 0;
    virtual int GetPadIndex(int bank, int pad) const = 0;
    virtual bool HasSample(const CPadRecord& record) const = 0;

protected:
    // Never deleted through the interface: instances are owned by shared
    // pointers made with their concrete type.
    ~ITargetDescriptor() = default;
};

// Card type numbers.
enum : int {
    kCardKd770 = 0,    // first-generation card, the source of Convert All
    kCardKd330 = 1,    // sibling card with the first-generation file rules
    kCardKd770mx = 2,  // the card the program writes
};

// The value object the program holds for a card type. Copies share one
// immutable per-type instance.
class CTargetDescriptor : public ITargetDescriptor {
public:
    // Types other than 0, 1 and 2 are refused with std::invalid_argument: a
    // descriptor without a type would have nothing to answer with.
    explicit CTargetDescriptor(int type);
    CTargetDescriptor(const CTargetDescriptor& other) = default;
    CTargetDescriptor& operator=(const CTargetDescriptor& other) = default;
    virtual ~CTargetDescriptor();

    void Swap(CTargetDescriptor& other);

    int GetType() const override;
    int GetPadsPerBank() const override;
    int GetBankCount() const override;
    int GetPadCount() const override;
    int GetBitsPerSample() const override;
    int GetLofiBitsPerSample() const override;
    int GetDecodedBitsPerSample() const override;
    int GetRecordSize() const override;
    int GetInformationFileSize() const override;
    std::string GetSampleFolder() const override;
    std::string GetSampleFilePath(int bank, int pad, int channel,
                                  const CPadRecord& record) const override;
    std::string GetInformationFilePath() const override;
    std::string GetPatternFileMask() const override;
    int GetPadIndex(int bank, int pad) const override;
    bool HasSample(const CPadRecord& record) const override;

private:
    boost::shared_ptr<ITargetDescriptor> instance;
};

// A new descriptor of the type on the heap; empty for a type other than 0, 1, 2.
boost::shared_ptr<CTargetDescriptor> CreateTargetDescriptor(int type);

}  // namespace KD
