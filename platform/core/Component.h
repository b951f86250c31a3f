// SPDX-License-Identifier: MIT
// The component base of our platform: ownership, component state, names and
// the published interface (properties, fields, methods) that form streams use.
//
// C++ has no reflection, so every streamable class describes itself in a
// TClassInfo: its name, its parent class, a factory (the "virtual
// constructor") and tables of published properties, fields and methods.
// Lookups by name are case-insensitive, as the form text format is.
#pragma once

#include "Errors.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Xlib defines Bool as a macro; an application may include it before us.
#pragma push_macro("Bool")
#undef Bool

class TObject {
public:
    virtual ~TObject() = default;
};

// An event pointer: a routine plus the object it is called on.
struct TNotifyEvent {
    void (*Code)(TObject* self, TObject* sender) = nullptr;
    TObject* Data = nullptr;

    explicit operator bool() const { return Code != nullptr; }
    void operator()(TObject* sender) const { Code(Data, sender); }
};

// Binds a published handler `void C::M(TObject* Sender)` of `self`.
template <class C, void (C::*M)(TObject*)>
TNotifyEvent MakeNotifyEvent(C* self)
{
    return {[](TObject* obj, TObject* sender) { (static_cast<C*>(obj)->*M)(sender); }, self};
}

class TComponent;
class TClassInfo;

// A property value as the form reader hands it to a setter, already checked
// against the property's kind.
struct TPropValue {
    std::int64_t Int = 0;
    std::string Str;
    bool Bool = false;
    TNotifyEvent Event;
};

enum class TPropKind { Integer, String, Boolean, Enumeration, Method };

struct TPropInfo {
    std::string Name;
    TPropKind Kind;
    std::vector<std::string> EnumNames;  // Enumeration: ordinal = index
    std::function<void(TObject&, const TPropValue&)> Set;
};

struct TFieldInfo {
    std::string Name;
    const TClassInfo* Type;
    std::function<void(TObject& root, TComponent* value)> Set;
    std::function<TComponent*(const TObject& root)> Get;
};

struct TMethodInfo {
    std::string Name;
    std::function<TNotifyEvent(TObject& root)> Bind;
};

bool SameText(std::string_view a, std::string_view b);

class TClassInfo {
public:
    using Factory = TComponent* (*)(TComponent* owner);

    TClassInfo(std::string name, const TClassInfo* parent, Factory create);

    TClassInfo& Property(TPropInfo prop);
    TClassInfo& Field(TFieldInfo field);
    TClassInfo& Method(TMethodInfo method);

    const std::string& ClassName() const { return name_; }
    const TClassInfo* ClassParent() const { return parent_; }
    bool InheritsFrom(const TClassInfo& other) const;
    // Null for abstract classes.
    TComponent* Create(TComponent* owner) const;
    bool CanCreate() const { return create_ != nullptr; }

    // Searched from this class up to the root.
    const TPropInfo* FindProperty(std::string_view name) const;
    const TFieldInfo* FindField(std::string_view name) const;
    const TMethodInfo* FindMethod(std::string_view name) const;
    // The class of a published field: what a form stream may make.
    const TClassInfo* FindFieldClass(std::string_view className) const;
    const std::vector<TFieldInfo>& Fields() const { return fields_; }

private:
    std::string name_;
    const TClassInfo* parent_;
    Factory create_;
    std::vector<TPropInfo> props_;
    std::vector<TFieldInfo> fields_;
    std::vector<TMethodInfo> methods_;
};

template <class T>
TComponent* ComponentFactory(TComponent* owner)
{
    return new T(owner);
}

// Declares the class description of a streamable class.
#define DECLARE_PUBLISHED(Self)                  \
public:                                          \
    static const TClassInfo& ClassInfo();        \
    const TClassInfo& ClassType() const override \
    {                                            \
        return Self::ClassInfo();                \
    }                                            \
                                                 \
private:

enum TComponentStateFlag : std::uint32_t {
    csLoading = 1u << 0,
    csReading = 1u << 1,
    csDestroying = 1u << 2,
    csDesigning = 1u << 3,
};
using TComponentState = std::uint32_t;

enum class TOperation { opInsert, opRemove };

class TComponent : public TObject {
public:
    static const TClassInfo& ClassInfo();
    virtual const TClassInfo& ClassType() const { return ClassInfo(); }

    explicit TComponent(TComponent* owner);
    // Destroys the owned components left, newest first, then leaves the owner.
    //
    // The destruction contract: C++ runs this after every derived destructor,
    // when the object is only a TComponent, so what is destroyed here is
    // destroyed without Notification and with no derived state left. A class
    // that overrides Notification, or whose components use its state while
    // they are destroyed, calls DestroyComponents() first in its own
    // destructor (TApplication and TCustomForm do; their tests fail if not).
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    // Names are identifiers, unique (case-insensitively) among the owner's components.
    void SetName(const std::string& name);

    TComponentState ComponentState() const { return state_; }
    // Design state spreads to components inserted later.
    void SetDesigning(bool designing);

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }
    TComponent* FindComponent(std::string_view name) const;

    // Designer position of a non-visual component ("left", "top" in a form stream).
    int DesignLeft() const { return designLeft_; }
    int DesignTop() const { return designTop_; }
    void SetDesignPosition(int left, int top);

    // Called on every component of a stream once the whole stream has been applied.
    virtual void Loaded();

protected:
    // Destroys the owned components, newest first, each one after a
    // Notification(opRemove) of this component.
    void DestroyComponents();
    // Called when a component is inserted into or removed from this one; see
    // the destruction contract at ~TComponent.
    virtual void Notification(TComponent* component, TOperation operation);
    void SetState(TComponentState flags, bool on);

private:
    friend class TFormLoader;
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::string name_;
    TComponentState state_ = 0;
    int designLeft_ = 0;
    int designTop_ = 0;
};

// Helpers that build property, field and method descriptions from members.
namespace published {

template <class C>
TPropInfo Integer(std::string name, void (C::*set)(int))
{
    return {std::move(name), TPropKind::Integer, {}, [set](TObject& o, const TPropValue& v) {
                (static_cast<C&>(o).*set)(static_cast<int>(v.Int));
            }};
}

template <class C>
TPropInfo String(std::string name, void (C::*set)(const std::string&))
{
    return {std::move(name), TPropKind::String, {}, [set](TObject& o, const TPropValue& v) {
                (static_cast<C&>(o).*set)(v.Str);
            }};
}

// A string property that reads and writes its field directly.
template <class C>
TPropInfo String(std::string name, std::string C::*field)
{
    return {std::move(name), TPropKind::String, {}, [field](TObject& o, const TPropValue& v) {
                static_cast<C&>(o).*field = v.Str;
            }};
}

template <class C>
TPropInfo Boolean(std::string name, void (C::*set)(bool))
{
    return {std::move(name), TPropKind::Boolean, {}, [set](TObject& o, const TPropValue& v) {
                (static_cast<C&>(o).*set)(v.Bool);
            }};
}

template <class C, class E>
TPropInfo Enumeration(std::string name, std::vector<std::string> names, void (C::*set)(E))
{
    return {std::move(name), TPropKind::Enumeration, std::move(names),
            [set](TObject& o, const TPropValue& v) { (static_cast<C&>(o).*set)(static_cast<E>(v.Int)); }};
}

// An event property that reads and writes its field directly.
template <class C>
TPropInfo Event(std::string name, TNotifyEvent C::*field)
{
    return {std::move(name), TPropKind::Method, {}, [field](TObject& o, const TPropValue& v) {
                static_cast<C&>(o).*field = v.Event;
            }};
}

template <class Root, class T>
TFieldInfo Field(std::string name, T* Root::*field)
{
    return {std::move(name), &T::ClassInfo(),
            [field](TObject& root, TComponent* c) { static_cast<Root&>(root).*field = static_cast<T*>(c); },
            [field](const TObject& root) -> TComponent* { return static_cast<const Root&>(root).*field; }};
}

template <class Root, void (Root::*M)(TObject*)>
TMethodInfo Method(std::string name)
{
    return {std::move(name), [](TObject& root) { return MakeNotifyEvent<Root, M>(&static_cast<Root&>(root)); }};
}

}  // namespace published

#pragma pop_macro("Bool")
