#pragma once

#include "base/platform.h"

namespace tavlo {

// Modal dialogs made of Qt widgets.
class WidgetDialogs final : public Dialogs
{
public:
    using Dialogs::alert;
    bool alert(const QString &title, const QString &text, const QStringList &buttons, Default byDefault) override;
    std::optional<QString> askToken() override;
    std::optional<HostTarget> askHost(const HostChoices &choices) override;
    std::optional<QString> askLogin(const QString &host, const QString &prompt, LoginKind kind,
                                    QObject *withdrawn) override;
    std::optional<QStringList> chooseFiles(FileChoice choice, const QString &suggested) override;
    void dismissAll() override;
};

// Hands addresses to the desktop's default applications.
class SystemDesktop final : public Desktop
{
public:
    void openUrl(const QUrl &url) override;
};

} // namespace tavlo
