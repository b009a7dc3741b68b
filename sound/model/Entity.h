// Entities (waves, channels, loops, envelopes), their shared entity block and
// the domain whose descriptions extend every entity's Correct and IsValid.
#pragma once

#include "sound/model/Object.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace GT {

// Null-object test: a null channel answers true, everything else false.
class INullable {
public:
    virtual ~INullable() = default;
    virtual bool IsNull() const = 0;

protected:
    INullable() = default;
    INullable(const INullable&) = default;
    INullable& operator=(const INullable&) = default;
};

}  // namespace GT

namespace SL {

class IActivatable {
public:
    virtual ~IActivatable() = default;
    virtual void SetActive(bool active) = 0;
    virtual bool IsActive() const = 0;

protected:
    IActivatable() = default;
    IActivatable(const IActivatable&) = default;
    IActivatable& operator=(const IActivatable&) = default;
};

class INamable {
public:
    virtual ~INamable() = default;
    virtual void SetName(const std::string& name) = 0;
    virtual const std::string& GetName() const = 0;

protected:
    INamable() = default;
    INamable(const INamable&) = default;
    INamable& operator=(const INamable&) = default;
};

// The entity block: one per entity, never shared between two entities.
struct AEntity {
    bool active = false;
    std::string name;
    std::string string2;
    std::string string3;

    bool operator==(const AEntity& o) const {
        return active == o.active && name == o.name && string2 == o.string2 && string3 == o.string3;
    }
    bool operator!=(const AEntity& o) const { return !(*this == o); }
};

class IEntity : public CObject, public IActivatable, public INamable {
public:
    ~IEntity() override = default;
    IEntity* Clone() const override = 0;
    bool IsEqual(const CObject& other) const override = 0;
    virtual void SetString2(const std::string& text) = 0;
    virtual const std::string& GetString2() const = 0;
    virtual void SetString3(const std::string& text) = 0;
    virtual const std::string& GetString3() const = 0;
    virtual void Correct() = 0;
    virtual bool IsValid() const = 0;

    // Copies active flag, name, string 2 and string 3 through the virtual setters.
    void AssignAttributes(const IEntity& source);

protected:
    IEntity() = default;
    IEntity(const IEntity&) = default;
    IEntity& operator=(const IEntity&) = default;
};

// Serves the entity-block operations of an entity interface Base from a
// block of its own: every entity class derives from CEntityImplement<its
// interface>, so no two entities ever share an entity block.
template <class Base>
class CEntityImplement : public Base {
public:
    void SetActive(bool active) override { m_entity->active = active; }
    bool IsActive() const override { return m_entity->active; }
    void SetName(const std::string& name) override { m_entity->name = name; }
    const std::string& GetName() const override { return m_entity->name; }
    void SetString2(const std::string& text) override { m_entity->string2 = text; }
    const std::string& GetString2() const override { return m_entity->string2; }
    void SetString3(const std::string& text) override { m_entity->string3 = text; }
    const std::string& GetString3() const override { return m_entity->string3; }

protected:
    CEntityImplement() : m_entity(new AEntity) {}
    CEntityImplement(const CEntityImplement& other)
        : Base(other), m_entity(new AEntity(*other.m_entity)) {}
    CEntityImplement& operator=(const CEntityImplement&) = delete;

    boost::shared_ptr<AEntity> m_entity;
};

class IWave;
class IChannel;
class IEnvelope;
class ILoop;

template <class T>
class IEntityDescription {
public:
    virtual ~IEntityDescription() = default;
    virtual void Correct(T& entity) = 0;
    virtual bool IsValid(const T& entity) = 0;
};

class IDomain {
public:
    virtual ~IDomain() = default;
    virtual IEntityDescription<IWave>& GetWaveDescription() = 0;
    virtual IEntityDescription<IChannel>& GetChannelDescription() = 0;
    virtual IEntityDescription<IEnvelope>& GetEnvelopeDescription() = 0;
    virtual IEntityDescription<ILoop>& GetLoopDescription() = 0;
};

// Corrects nothing and accepts everything.
class CDefaultDomain : public IDomain {
public:
    template <class T>
    class CDefaultDescription : public IEntityDescription<T> {
    public:
        void Correct(T&) override {}
        bool IsValid(const T&) override { return true; }
    };

    IEntityDescription<IWave>& GetWaveDescription() override;
    IEntityDescription<IChannel>& GetChannelDescription() override;
    IEntityDescription<IEnvelope>& GetEnvelopeDescription() override;
    IEntityDescription<ILoop>& GetLoopDescription() override;
};

// The installed domain; installs a CDefaultDomain on first use.
IDomain& CurrentDomain();
// Installs a domain, releasing the previous one. An empty pointer is ignored:
// the current domain must never be empty.
void SetCurrentDomain(boost::shared_ptr<IDomain> domain);

}  // namespace SL
