// SPDX-License-Identifier: MIT
// Forms: top-level windows built from the form resource named after their
// class in capitals ("TFORM1"), owned by the application window.
#pragma once

#include "Controls.h"
#include "WidgetSet.h"

#include <memory>
#include <string>

enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter };

// When true, every class derived from TForm needs a form resource of its own.
extern bool RequireDerivedFormResource;

class TCustomForm : public TWinControl {
    DECLARE_PUBLISHED(TCustomForm)
public:
    using TWinControl::TWinControl;
    ~TCustomForm() override;

    // Reads the resource of the most derived class; throws EResNotFound when
    // it is missing and required, EReadError and its kin when it is malformed.
    // TApplication::CreateForm calls it; a form made otherwise calls it once
    // right after construction.
    void ReadFormResource();

    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    void SetClientWidth(int v);
    void SetClientHeight(int v);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition v) { position_ = v; }
    // The designer version a stream was written with ("LCLVersion").
    const std::string& DesignerVersion() const { return designerVersion_; }
    void SetDesignerVersion(const std::string& v) { designerVersion_ = v; }

    void Show();
    void Hide();
    // Hides the form; closing the main form ends the application.
    void Close();
    bool Visible() const { return native_ && native_->IsVisible(); }
    TWSForm* Native() const { return native_.get(); }

    void Loaded() override;
    void ScaleTo(int ppi) override;

protected:
    void BoundsChanged() override;
    void CaptionChanged() override;

private:
    void HandleNeeded();
    void ApplyBounds();

    int clientWidth_ = 0, clientHeight_ = 0;
    TPosition position_ = poDesigned;
    std::string designerVersion_;
    std::unique_ptr<TWSForm> native_;
};

class TForm : public TCustomForm {
    DECLARE_PUBLISHED(TForm)
public:
    using TCustomForm::TCustomForm;
};
