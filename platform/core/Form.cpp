// SPDX-License-Identifier: MIT
#include "Form.h"

#include "Application.h"
#include "FormLoader.h"

#include <algorithm>
#include <cctype>

// Builds a form from its resource, keeps its logical size and caption, and mirrors them to a
// native window that is made on the first Show. ReadFormResource passes the stream to the loader,
// which sets properties and at the end calls Loaded, where scaling to the screen takes place.
// Setters store their value first and touch the native window only if there is one; HandleNeeded
// later pushes the stored state into the new window. Hide keeps the window, so a later Show reuses
// it.
bool RequireDerivedFormResource = false;

// Built on the first call, which builds the parent's info first, so no start-up order between
// source files matters. The null factory sets this class apart from TForm, which passes one.
const TClassInfo& TCustomForm::ClassInfo()
{
    static TClassInfo info = TClassInfo("TCustomForm", &TWinControl::ClassInfo(), nullptr)
                                 .Property(published::Integer("ClientWidth", &TCustomForm::SetClientWidth))
                                 .Property(published::Integer("ClientHeight", &TCustomForm::SetClientHeight))
                                 .Property(published::Enumeration(
                                     "Position", {"poDesigned", "poDefault", "poScreenCenter", "poDesktopCenter"},
                                     &TCustomForm::SetPosition))
                                 .Property(published::String("LCLVersion", &TCustomForm::SetDesignerVersion));
    return info;
}

const TClassInfo& TForm::ClassInfo()
{
    static TClassInfo info("TForm", &TCustomForm::ClassInfo(), ComponentFactory<TForm>);
    return info;
}

TCustomForm::~TCustomForm()
{
    // Owned components go while the native form still exists, so that their
    // native parts are released inside it.
    DestroyComponents();
    native_.reset();
}

void TCustomForm::ReadFormResource()
{
    const std::string& className = ClassType().ClassName();
    std::string resName = className;
    // The class "TForm1" looks for "TFORM1". The unsigned char parameter matters because toupper
    // is undefined for negative values.
    std::transform(resName.begin(), resName.end(), resName.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    std::string bytes;
    if (WidgetSet().FindFormResource(resName, bytes)) {
        ReadComponentFromStream(*this, bytes);
        return;
    }
    // Compares addresses, which works because ClassInfo returns one static object. A plain TForm
    // may lack a resource; a derived form may too while the flag is false, and then keeps its
    // defaults and gets no Loaded call from here.
    if (RequireDerivedFormResource && &ClassType() != &TForm::ClassInfo())
        throw EResNotFound("Form resource " + className +
                           " not found. For resourceless forms CreateNew constructor must be used."
                           " See the global variable RequireDerivedFormResource.");
}

void TCustomForm::SetClientWidth(int v)
{
    // Negative sizes become 0, which ApplyBounds takes as "not given", so Width is used instead.
    clientWidth_ = std::max(0, v);
    ApplyBounds();
}

void TCustomForm::SetClientHeight(int v)
{
    clientHeight_ = std::max(0, v);
    ApplyBounds();
}

void TCustomForm::Loaded()
{
    TWinControl::Loaded();
    // The loader calls this once all children are made and parented, so one pass reaches them. A
    // second pass would scale sizes that are already scaled: at 144 ppi a width of 400 becomes
    // 600, then 900.
    if (Application && Application->Scaled) {
        const int ppi = WidgetSet().ScreenPPI();
        if (ppi != 96) ScaleTo(ppi);
    }
}

void TCustomForm::ScaleTo(int ppi)
{
    TWinControl::ScaleTo(ppi);
    // A client size of 0 stays 0, so the fallback to Width and Height still holds after scaling.
    clientWidth_ = ScaleValue(clientWidth_, ppi);
    clientHeight_ = ScaleValue(clientHeight_, ppi);
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->ScaleTo(ppi);
    ApplyBounds();
}

void TCustomForm::BoundsChanged()
{
    ApplyBounds();
}

void TCustomForm::CaptionChanged()
{
    if (native_) native_->SetCaption(Caption());
}

void TCustomForm::ApplyBounds()
{
    // The streamed client size is what the user sees; Width and Height only
    // stand in for it when no client size was given.
    if (!native_) return;
    native_->SetClientBounds(Left(), Top(), clientWidth_ ? clientWidth_ : Width(),
                             clientHeight_ ? clientHeight_ : Height());
}

void TCustomForm::HandleNeeded()
{
    if (native_) return;
    // native_ must be set before ApplyBounds, which returns early without it, and before the
    // children, whose native parts are made inside it.
    native_ = WidgetSet().CreateForm(*this);
    native_->SetCaption(Caption());
    ApplyBounds();
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->CreateNative(*native_);
}

void TCustomForm::Show()
{
    // Taken before HandleNeeded, which sets native_. Centring happens on the first showing only,
    // so a form that was moved and hidden comes back where it was.
    const bool first = !native_;
    HandleNeeded();
    if (first && (position_ == poScreenCenter || position_ == poDesktopCenter)) native_->CenterOnScreen();
    native_->Show();
}

void TCustomForm::Hide()
{
    if (native_) native_->Hide();
}

void TCustomForm::Close()
{
    Hide();
    // Other forms are only hidden; the form object is not destroyed here.
    if (Application && Application->MainForm() == this) Application->Terminate();
}
