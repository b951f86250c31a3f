// SPDX-License-Identifier: MIT
#include "FormLoader.h"

#include "Component.h"
#include "Controls.h"
#include "Errors.h"

#include <vector>

// Turns a decoded object tree into live components under one root. Apply checks the root's class,
// then walks the tree depth first: MakeChild creates a component, names it, stores it in the
// root's matching field, gives it a parent, sets its properties and goes on to its children.
// SetProperties looks up each property and lets Convert check and translate the value. Loaded
// calls wait until the whole tree stands, so they may rely on siblings and children being there. A
// loader serves one Apply, since the list of components is never cleared.
class TFormLoader {
public:
    explicit TFormLoader(TComponent& root) : root_(root) {}

    void Apply(const TStreamObject& tree)
    {
        const TClassInfo& rootClass = root_.ClassType();
        // Checked before the root is touched, so a stream for another class leaves it unchanged.
        if (!SameText(tree.ClassName, rootClass.ClassName()))
            throw EClassNotFound("The stream holds a " + tree.ClassName + ", not a " + rootClass.ClassName());
        root_.state_ |= csLoading | csReading;
        loaded_.push_back(&root_);
        root_.SetName(tree.Name);
        SetProperties(root_, tree);
        for (const TStreamObject& child : tree.Children) MakeChild(child, &root_);
        // The root was added first, so its Loaded runs before those of its children; the rest
        // follow in stream order, parents before children. Components further down the list still
        // carry csReading at that time.
        for (TComponent* c : loaded_) {
            c->state_ &= ~csReading;
            c->Loaded();
        }
    }

private:
    const TClassInfo& ResolveClass(const std::string& className)
    {
        // The lookup starts from the root's class, so the same stream class name may resolve for
        // one form and fail for another.
        const TClassInfo* info = root_.ClassType().FindFieldClass(className);
        if (!info) throw EClassNotFound("Class \"" + className + "\" not found");
        if (!info->CanCreate()) throw EClassNotFound("Class \"" + className + "\" cannot be created from a stream");
        return *info;
    }

    void MakeChild(const TStreamObject& obj, TComponent* parent)
    {
        const TClassInfo& info = ResolveClass(obj.ClassName);
        // The root owns every component, however deeply nested; the parent argument only decides
        // visual containment.
        TComponent* c = info.Create(&root_);
        c->state_ |= csLoading | csReading;
        loaded_.push_back(c);
        c->SetName(obj.Name);
        // A component without a matching field is still made and owned by the root. With a field,
        // the type is checked before the pointer is stored: a TLabel for a TButton field is an
        // error.
        if (const TFieldInfo* field = root_.ClassType().FindField(obj.Name)) {
            if (!info.InheritsFrom(*field->Type))
                throw EReadError("Field " + obj.Name + " is a " + field->Type->ClassName() + ", the stream makes a " +
                                 info.ClassName());
            field->Set(root_, c);
        }
        // Components that are not controls, or whose parent cannot hold controls, get no visual
        // parent and are otherwise treated alike.
        auto* control = dynamic_cast<TControl*>(c);
        auto* parentControl = dynamic_cast<TWinControl*>(parent);
        if (control && parentControl) control->SetParent(parentControl);
        // Runs after SetParent, so setters see the parent, and before the children are made, so
        // they find this component's properties in place.
        SetProperties(*c, obj);
        for (const TStreamObject& child : obj.Children) MakeChild(child, c);
    }

    void SetProperties(TComponent& c, const TStreamObject& obj)
    {
        const TClassInfo& info = c.ClassType();
        // Values are applied in stream order, each setter running before the next value is
        // converted.
        for (const TStreamProperty& p : obj.Properties) {
            const TPropInfo* prop = info.FindProperty(p.Name);
            if (!prop) throw EPropertyError("Unknown property \"" + p.Name + "\" of " + info.ClassName());
            prop->Set(c, Convert(*prop, p.Value, info));
        }
    }

    TPropValue Convert(const TPropInfo& prop, const TStreamValue& v, const TClassInfo& owner)
    {
        using K = TStreamKind;
        // No conversion between kinds is tried: an Integer property given 'abc' or True is an
        // error.
        auto wrongType = [&](const char* expected) {
            return EPropertyError("Property " + owner.ClassName() + "." + prop.Name + " expects " + expected);
        };
        TPropValue out;
        switch (prop.Kind) {
        case TPropKind::Integer:
            if (v.Kind != K::Integer) throw wrongType("an integer");
            out.Int = v.Int;
            break;
        case TPropKind::String:
            if (v.Kind != K::String) throw wrongType("a string");
            out.Str = v.Str;
            break;
        case TPropKind::Boolean:
            if (v.Kind != K::Boolean) throw wrongType("True or False");
            out.Bool = v.Int != 0;
            break;
        case TPropKind::Enumeration: {
            if (v.Kind != K::Ident) throw wrongType("an identifier");
            std::size_t i = 0;
            while (i < prop.EnumNames.size() && !SameText(prop.EnumNames[i], v.Str)) ++i;
            if (i == prop.EnumNames.size())
                throw EPropertyError("Invalid value " + v.Str + " for property " + owner.ClassName() + "." + prop.Name);
            // Stores the position in the list: "poscreencenter" matches the third Position name
            // and gives 2.
            out.Int = static_cast<std::int64_t>(i);
            break;
        }
        case TPropKind::Method: {
            if (v.Kind != K::Ident) throw wrongType("a method name");
            // Handlers are looked up and bound on the root, not on the component with the event,
            // so a button's click reaches a method of its form.
            const TMethodInfo* method = root_.ClassType().FindMethod(v.Str);
            if (!method)
                throw EMethodNotFound("Method \"" + v.Str + "\" not found in " + root_.ClassType().ClassName());
            out.Event = method->Bind(root_);
            break;
        }
        }
        return out;
    }

    TComponent& root_;
    // Not owning; the order is the order of the Loaded calls.
    std::vector<TComponent*> loaded_;
};

void ApplyStreamObject(TComponent& root, const TStreamObject& tree)
{
    TFormLoader(root).Apply(tree);
}

void ReadComponentFromStream(TComponent& root, std::string_view bytes)
{
    ApplyStreamObject(root, ReadFormStream(bytes));
}
