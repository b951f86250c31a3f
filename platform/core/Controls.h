// SPDX-License-Identifier: MIT
// Visual controls: a position and size in design pixels, a caption and a
// parent. Native windows are made only when the form is first shown.
#pragma once

#include "Component.h"

#include <string>
#include <vector>

class TWinControl;
class TWSForm;

class TControl : public TComponent {
    DECLARE_PUBLISHED(TControl)
public:
    using TComponent::TComponent;
    ~TControl() override;

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::string& Caption() const { return caption_; }
    TWinControl* Parent() const { return parent_; }

    void SetLeft(int v);
    void SetTop(int v);
    void SetWidth(int v);
    void SetHeight(int v);
    void SetBounds(int left, int top, int width, int height);
    void SetCaption(const std::string& v);
    void SetParent(TWinControl* parent);

    // Multiplies the design bounds by ppi/96.
    virtual void ScaleTo(int ppi);

    // The native side, made inside the form's native window.
    virtual void CreateNative(TWSForm& /*form*/) {}
    virtual void DestroyNative() {}

protected:
    virtual void BoundsChanged() {}
    virtual void CaptionChanged() {}

private:
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    std::string caption_;
    TWinControl* parent_ = nullptr;
};

class TWinControl : public TControl {
    DECLARE_PUBLISHED(TWinControl)
public:
    using TControl::TControl;
    ~TWinControl() override;

    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int v);

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(static_cast<std::size_t>(index)); }

private:
    friend class TControl;
    int tabOrder_ = -1;
    std::vector<TControl*> controls_;
};

int ScaleValue(int designValue, int ppi);
