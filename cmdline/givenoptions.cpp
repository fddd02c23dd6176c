// SPDX-License-Identifier: MIT
#include "givenoptions.h"

#include "complaint.h"

namespace {

const OptionSpec *optionNamed(const QList<OptionSpec> &table, QByteArrayView name)
{
    for (const OptionSpec &option : table) {
        for (const QByteArray &optionName : option.names) {
            if (optionName == name)
                return &option;
        }
    }
    return nullptr;
}

} // namespace

std::optional<GivenOptions> GivenOptions::read(
    int argc, const char *const *argv, const QList<OptionSpec> &table, QString &error)
{
    GivenOptions options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView word(argv[i]);
        if (optionsEnded || word == "-" || !word.startsWith('-')) {
            options.m_files.append(word.toByteArray());
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const QByteArrayView body = word.sliced(word.startsWith("--") ? 2 : 1);
        const qsizetype equals = body.indexOf('=');
        const QByteArrayView name = equals < 0 ? body : body.first(equals);
        const QByteArrayView typed = equals < 0 ? word : word.first(word.size() - body.size() + equals);
        const OptionSpec *option = optionNamed(table, name);
        if (option == nullptr) {
            error = QStringLiteral("Unknown option '%1'.").arg(Complaint::argumentText(name));
            return std::nullopt;
        }
        Given given{option, typed.toByteArray(), {}};
        if (equals >= 0) {
            if (!option->takesValue()) {
                error = QStringLiteral("Unexpected value after '%1'.").arg(Complaint::argumentText(typed));
                return std::nullopt;
            }
            given.value = body.sliced(equals + 1).toByteArray();
        } else if (option->takesValue()) {
            if (i + 1 >= argc) {
                error = QStringLiteral("Missing value after '%1'.").arg(Complaint::argumentText(typed));
                return std::nullopt;
            }
            given.value = QByteArray(argv[++i]);
        }
        options.m_given.append(given);
    }
    return options;
}

bool GivenOptions::isSet(QByteArrayView name) const
{
    return count(name) > 0;
}

qsizetype GivenOptions::count(QByteArrayView name) const
{
    qsizetype n = 0;
    for (const Given &given : m_given) {
        if (given.option->name() == name)
            ++n;
    }
    return n;
}

QByteArray GivenOptions::value(QByteArrayView name) const
{
    for (auto it = m_given.crbegin(); it != m_given.crend(); ++it) {
        if (it->option->name() == name)
            return it->value;
    }
    return {};
}
