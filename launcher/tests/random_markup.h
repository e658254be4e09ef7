/*
 * Builds repeatable test strings from a seed; one generator runs through all the texts in turn, so
 * a smaller count gives the start of the same list.
 */
#pragma once

// Rich text of random words, long words and the markup the news keep.

#include <QString>

#include <iterator>
#include <random>
#include <vector>

namespace launcher::testing {

inline std::vector<QString> RandomMarkup(unsigned seed, int count)
{
    // Remainders of the raw output, unlike the standard distributions, give the same texts with
    // every standard library.
    std::mt19937 random(seed);
    const char* const tags[] = {"<b>", "</b>", "<i>", "</i>", "<p>", "</p>", "<br>", "&amp; ", "&lt;",
                                "<a href=\"https://a.test/x\">", "</a>"};
    std::vector<QString> texts;
    for (int t = 0; t < count; ++t) {
        QString text;
        // 0 to 39 words, so a text can be empty.
        const int words = int(random() % 40);
        for (int w = 0; w < words; ++w) {
            // Each tag is drawn on its own, so tags may be unclosed, crossed or closed without
            // being opened.
            if (random() % 5 == 0)
                text += QLatin1String(tags[random() % std::size(tags)]);
            // About one word in 17 has 20 to 59 letters, the others 1 to 9.
            const int letters = random() % 17 == 0 ? 20 + int(random() % 40) : 1 + int(random() % 9);
            for (int l = 0; l < letters; ++l)
                text += QChar(random() % 6 == 0 ? 'A' + int(random() % 26) : 'a' + int(random() % 26));
            text += random() % 9 == 0 ? QStringLiteral("  ") : QStringLiteral(" ");
        }
        texts.push_back(text);
    }
    return texts;
}

} // namespace launcher::testing
