/*
 * Rates a password by counting its visible characters and searching it for four patterns, working
 * everything out afresh from the stored strings on each call.
 */
#include "app/ui/popover/signin/PasswordChecker.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

PasswordChecker::PasswordChecker(QString password, QString lowerCaseRegEx, QString upperCaseRegEx,
                                 QString numberRegEx, QString specialCharRegEx)
    : m_password(std::move(password)),
      m_lowerCaseRegEx(std::move(lowerCaseRegEx)),
      m_upperCaseRegEx(std::move(upperCaseRegEx)),
      m_numberRegEx(std::move(numberRegEx)),
      m_specialCharRegEx(std::move(specialCharRegEx)) {}

PasswordChecker::PasswordChecker(QString password)
    : PasswordChecker(std::move(password), defaultLowerCaseRegEx(), defaultUpperCaseRegEx(),
                      defaultNumberRegEx(), defaultSpecialCharRegEx()) {}

int PasswordChecker::characterCount(const QString &text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at position 0, so each boundary reached closes one character; an empty
    // text gives -1 at once and counts 0.
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

bool PasswordChecker::contains(const QString &pattern) const {
    const QRegularExpression expression(pattern);
    // One match anywhere is enough, and an invalid pattern counts as not found, costing its point.
    return expression.isValid() && expression.match(m_password).hasMatch();
}

int PasswordChecker::strength() const {
    const int length = characterCount(m_password);
    int score = 0;
    if (length > 5) ++score;
    if (contains(m_lowerCaseRegEx) && contains(m_upperCaseRegEx)) ++score;
    if (contains(m_numberRegEx)) ++score;
    if (contains(m_specialCharRegEx)) ++score;
    // Adds to the first length point: thirteen lower-case letters score 2, while "Abcdef1" scores
    // 3.
    if (length > 12) ++score;
    return score;
}
