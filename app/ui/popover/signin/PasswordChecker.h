#pragma once

#include <QString>

// Scores a password from 0 to 5 by its length and the kinds of characters in it: the sign-up
// form refuses a score of 2 or less, and its strength bar draws the score. Made for one
// scoring and dropped.
class PasswordChecker final {
public:
    // The patterns every screen scores with.
    static QString defaultLowerCaseRegEx() { return QStringLiteral("[a-z]"); }
    static QString defaultUpperCaseRegEx() { return QStringLiteral("[A-Z]"); }
    static QString defaultNumberRegEx() { return QStringLiteral("[0-9]"); }
    static QString defaultSpecialCharRegEx() { return QStringLiteral("[!@#$%^&*?+_~\\-().,]"); }

    PasswordChecker(QString password, QString lowerCaseRegEx, QString upperCaseRegEx,
                    QString numberRegEx, QString specialCharRegEx);
    // With the patterns every screen uses.
    explicit PasswordChecker(QString password);

    const QString &password() const { return m_password; }

    // One point each: more than 5 characters; lower and upper case together; a digit; a
    // special character; more than 12 characters. Characters are the ones a reader sees,
    // not code units.
    int strength() const;

    // The number of user-perceived characters of a text.
    static int characterCount(const QString &text);

private:
    bool contains(const QString &pattern) const;

    QString m_password;
    QString m_lowerCaseRegEx;
    QString m_upperCaseRegEx;
    QString m_numberRegEx;
    QString m_specialCharRegEx;
};
