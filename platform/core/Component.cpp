// SPDX-License-Identifier: MIT
#include "Component.h"

#include <algorithm>
#include <cctype>

bool SameText(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal would otherwise read past the end of a
    // shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// ---- TClassInfo -------------------------------------------------------------

TClassInfo::TClassInfo(std::string name, const TClassInfo* parent, Factory create)
    : name_(std::move(name)), parent_(parent), create_(create)
{
}

TClassInfo& TClassInfo::Property(TPropInfo prop)
{
    props_.push_back(std::move(prop));
    return *this;
}

TClassInfo& TClassInfo::Field(TFieldInfo field)
{
    fields_.push_back(std::move(field));
    return *this;
}

TClassInfo& TClassInfo::Method(TMethodInfo method)
{
    methods_.push_back(std::move(method));
    return *this;
}

// Descriptions are compared by address, which works because each ClassInfo() returns one static
// object. A class counts as inheriting from itself.
bool TClassInfo::InheritsFrom(const TClassInfo& other) const
{
    for (const TClassInfo* c = this; c; c = c->parent_)
        if (c == &other) return true;
    return false;
}

TComponent* TClassInfo::Create(TComponent* owner) const
{
    return create_ ? create_(owner) : nullptr;
}

const TPropInfo* TClassInfo::FindProperty(std::string_view name) const
{
    for (const TClassInfo* c = this; c; c = c->parent_)
        for (const TPropInfo& p : c->props_)
            if (SameText(p.Name, name)) return &p;
    return nullptr;
}

const TFieldInfo* TClassInfo::FindField(std::string_view name) const
{
    for (const TClassInfo* c = this; c; c = c->parent_)
        for (const TFieldInfo& f : c->fields_)
            if (SameText(f.Name, name)) return &f;
    return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(std::string_view name) const
{
    for (const TClassInfo* c = this; c; c = c->parent_)
        for (const TMethodInfo& m : c->methods_)
            if (SameText(m.Name, name)) return &m;
    return nullptr;
}

// Matches the class name of a field's type, not the field's name. One published TButton field is
// therefore enough for a stream to make any number of TButton components.
const TClassInfo* TClassInfo::FindFieldClass(std::string_view className) const
{
    for (const TClassInfo* c = this; c; c = c->parent_)
        for (const TFieldInfo& f : c->fields_)
            if (SameText(f.Type->ClassName(), className)) return f.Type;
    return nullptr;
}

namespace {

// "Button1" and "_x" pass; "1Button" and the empty string do not.
bool IsIdent(const std::string& s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; });
}

}  // namespace

// ---- TComponent -------------------------------------------------------------

const TClassInfo& TComponent::ClassInfo()
{
    // "left" and "top" are the designer position of a non-visual component;
    // visual controls publish their own Left and Top, which are found first.
    static TClassInfo info = [] {
        TClassInfo c("TComponent", nullptr, nullptr);
        c.Property({"left", TPropKind::Integer, {}, [](TObject& o, const TPropValue& v) {
                        auto& comp = static_cast<TComponent&>(o);
                        comp.designLeft_ = static_cast<int>(v.Int);
                    }});
        c.Property({"top", TPropKind::Integer, {}, [](TObject& o, const TPropValue& v) {
                        auto& comp = static_cast<TComponent&>(o);
                        comp.designTop_ = static_cast<int>(v.Int);
                    }});
        return c;
    }();
    return info;
}

TComponent::TComponent(TComponent* owner)
{
    // The owner's Notification runs here, before any derived constructor body, so an opInsert
    // handler sees a bare TComponent that has no name yet.
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent()
{
    state_ |= csDestroying;
    // No Notification: a derived override is gone, and this class's own one
    // only clears published fields, which are gone with the derived part.
    while (!components_.empty()) {
        TComponent* last = components_.back();
        components_.pop_back();
        // With its owner cleared, the child's destructor skips RemoveComponent and does not touch
        // this list while it is being emptied.
        last->owner_ = nullptr;
        delete last;
    }
    // A component deleted directly still leaves its owner through RemoveComponent, so the owner's
    // published field for it becomes null.
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::DestroyComponents()
{
    while (!components_.empty()) {
        TComponent* last = components_.back();
        // Removing first sends Notification while this object is still whole, and clears the owner
        // so that the delete does not notify a second time.
        RemoveComponent(last);
        delete last;
    }
}

void TComponent::InsertComponent(TComponent* component)
{
    component->owner_ = this;
    if (state_ & csDesigning) component->state_ |= csDesigning;
    components_.push_back(component);
    Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component)
{
    // Sent before the erase, so an override still finds the component in the list with its owner
    // set.
    Notification(component, TOperation::opRemove);
    components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
    component->owner_ = nullptr;
}

void TComponent::Notification(TComponent* component, TOperation operation)
{
    // A published field must never point at a component that is gone.
    if (operation != TOperation::opRemove) return;
    // Fields() holds only one class's own entries, hence the walk through the parents to reach
    // inherited fields.
    for (const TClassInfo* c = &ClassType(); c; c = c->ClassParent())
        for (const TFieldInfo& f : c->Fields())
            if (f.Get(*this) == component) f.Set(*this, nullptr);
}

void TComponent::SetName(const std::string& name)
{
    // The comparison is case-sensitive, so "button1" can become "Button1": FindComponent then
    // returns this component itself, which is not a duplicate. Empty names skip both checks, so
    // several components may be unnamed.
    if (name == name_) return;
    if (!name.empty() && !IsIdent(name)) throw EComponentError("\"" + name + "\" is not a valid component name");
    if (owner_ && !name.empty()) {
        TComponent* other = owner_->FindComponent(name);
        if (other && other != this) throw EComponentError("A component named " + name + " already exists");
    }
    name_ = name;
}

void TComponent::SetDesigning(bool designing)
{
    SetState(csDesigning, designing);
    for (TComponent* c : components_) c->SetDesigning(designing);
}

TComponent* TComponent::FindComponent(std::string_view name) const
{
    // Without this, an empty name would match the first unnamed component.
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (SameText(c->name_, name)) return c;
    return nullptr;
}

void TComponent::SetDesignPosition(int left, int top)
{
    designLeft_ = left;
    designTop_ = top;
}

void TComponent::Loaded()
{
    // Clears csLoading only; TFormLoader clears csReading just before it calls Loaded.
    SetState(csLoading, false);
}

void TComponent::SetState(TComponentState flags, bool on)
{
    state_ = on ? (state_ | flags) : (state_ & ~flags);
}
