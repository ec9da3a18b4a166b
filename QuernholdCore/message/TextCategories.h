#pragma once

#include <QChar>

// Letters, marks and numbers of every script: the characters that carry the
// words of a text, as opposed to spaces, punctuation and symbols.
inline bool isLetterMarkOrNumber(QChar::Category category)
{
    switch (category) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

inline bool isLetterMarkOrNumber(char32_t code)
{
    return isLetterMarkOrNumber(QChar::category(code));
}
