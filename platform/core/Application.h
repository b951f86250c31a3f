// SPDX-License-Identifier: MIT
// The application object: one per program, made by InitializeUnits() and
// destroyed by FinalizeUnits(), together with every form it owns.
#pragma once

#include "Component.h"
#include "Form.h"
#include "Types.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TApplication final : public TComponent {
    DECLARE_PUBLISHED(TApplication)
public:
    explicit TApplication(TComponent* owner);
    ~TApplication() override;

    // Scale forms from their 96-ppi design to the screen. Set before Initialize().
    bool Scaled = false;

    // The class the desktop knows the application's windows by: on X11 their
    // WM_CLASS, which a desktop entry names in StartupWMClass. Set before
    // Initialize(); empty leaves the toolkit's choice, the executable's name,
    // which changes with every renamed copy.
    std::string WindowClass;

    // Brings up the windowing layer and the application window.
    void Initialize();

    // Creates a form of class T owned by the application and reads its form
    // resource; the first form created becomes the main form. On failure the
    // half-made form is destroyed and `ref` is left as it was.
    template <class T>
    void CreateForm(T*& ref)
    {
        std::unique_ptr<T> form(new T(this));
        form->ReadFormResource();
        ref = form.release();
        if (!mainForm_) mainForm_ = ref;
    }

    // Shows the main form, then handles one message at a time until told to end.
    void Run();
    void HandleMessage();
    void ProcessMessages();
    void Terminate() { terminated_ = true; }
    // What RunProgram returns once the body is done (0 unless set).
    int ExitCode() const { return exitCode_; }
    void SetExitCode(int code) { exitCode_ = code; }
    bool Terminated() const { return terminated_; }

    TCustomForm* MainForm() const { return mainForm_; }
    // The hidden application window: owner of the forms, target of the close request.
    THandle Handle() const;

    // The executable's name without folder and extension, unless set.
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title);

    // The close request of the application window (a peer's SC_CLOSE, the
    // taskbar): closes the main form, if there is one.
    void CloseMainForm();

    // The platform's last word on an exception nobody handled: OnException
    // when set, else the fatal-error report of the widget set.
    void ShowException(const std::exception& e);
    std::function<void(const std::exception&)> OnException;

    // Components that need to see messages sent to the application window
    // (another process's WM_COPYDATA, say) hook it: every hook is asked in
    // turn, and the first that returns true has handled the message with its
    // Result. A hook is removed by the owner it was added for.
    using TWindowHook = std::function<bool(TMessage&)>;
    void HookMainWindow(const void* owner, TWindowHook hook);
    void UnhookMainWindow(const void* owner);
    // Called by the backend for each message its application window gets.
    bool DispatchToHooks(TMessage& message);

    // The rights of the user's last input here, handed to another copy so
    // that it may take the focus (see TWidgetSet::ActivationToken).
    std::string ActivationToken() const;
    // Restores the application and brings its main form to the front with
    // another copy's activation rights; whenActive runs once it is active.
    void BringToFront(const std::string& activationToken, std::function<void()> whenActive);
    // A descriptor the message loop watches for reading (Linux); the watch
    // is removed by the owner it was added for, or with the application.
    void WatchDescriptor(const void* owner, int descriptor, std::function<void()> ready);
    void UnwatchDescriptors(const void* owner);

    // The program's arguments without the program itself, and the folder it
    // runs in, as UTF-8: what a later copy hands over to the first.
    std::vector<std::string> Arguments() const;
    std::string CurrentFolder() const;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    bool initialized_ = false;
    bool terminated_ = false;
    int exitCode_ = 0;
    TCustomForm* mainForm_ = nullptr;
    std::string title_;
    std::vector<std::pair<const void*, TWindowHook>> hooks_;
    std::vector<std::pair<const void*, THandle>> watches_;
};

extern TApplication* Application;

// Program start and end around the application object.
void InitializeUnits();
void FinalizeUnits();

// Runs a program body between InitializeUnits() and FinalizeUnits(); an
// exception that escapes it is shown by the application and gives exit code
// 1, else the application's ExitCode() is returned.
int RunProgram(void (*body)());
