/*
 * Copies the common attributes between entities and keeps the one process-wide domain, which
 * starts as a CDefaultDomain whose four getters hand out do-nothing descriptions.
 */
#include "sound/model/Entity.h"

namespace SL {

void IEntity::AssignAttributes(const IEntity& source) {
    SetActive(source.IsActive());
    SetName(source.GetName());
    SetString2(source.GetString2());
    SetString3(source.GetString3());
}

namespace {

// One static object per T serves every CDefaultDomain, so the reference stays good after the
// domain that returned it is gone.
template <class T>
IEntityDescription<T>& DefaultDescription() {
    static CDefaultDomain::CDefaultDescription<T> description;
    return description;
}

boost::shared_ptr<IDomain>& DomainSlot() {
    static boost::shared_ptr<IDomain> domain;
    return domain;
}

}  // namespace

IEntityDescription<IWave>& CDefaultDomain::GetWaveDescription() {
    return DefaultDescription<IWave>();
}
IEntityDescription<IChannel>& CDefaultDomain::GetChannelDescription() {
    return DefaultDescription<IChannel>();
}
IEntityDescription<IEnvelope>& CDefaultDomain::GetEnvelopeDescription() {
    return DefaultDescription<IEnvelope>();
}
IEntityDescription<ILoop>& CDefaultDomain::GetLoopDescription() {
    return DefaultDescription<ILoop>();
}

IDomain& CurrentDomain() {
    if (!DomainSlot())
        SetCurrentDomain(boost::shared_ptr<IDomain>(new CDefaultDomain));
    // The slot is filled by now, because SetCurrentDomain refuses only an empty pointer. The
    // reference lasts only while something still owns this domain.
    return *DomainSlot();
}

void SetCurrentDomain(boost::shared_ptr<IDomain> domain) {
    if (domain)
        DomainSlot() = domain;
}

}  // namespace SL
