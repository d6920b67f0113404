#pragma once

// Summaries of timing samples, as the benchmark programs print them.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace bench {

using Horloge = std::chrono::steady_clock;

inline double millisecondes(Horloge::duration duree)
{
    return std::chrono::duration<double, std::milli>(duree).count();
}

struct Resume
{
    std::size_t nombre = 0;
    double min = 0, max = 0, moyenne = 0, mediane = 0, p25 = 0, p75 = 0, p99 = 0;
};

inline double rang(const std::vector<double> &tries, double fraction)
{
    // Nearest rank: the smallest sample that at least this fraction of samples do not exceed.
    const auto indice = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(tries.size())));
    return tries[std::clamp<std::size_t>(indice, 1, tries.size()) - 1];
}

inline Resume resumer(std::vector<double> valeurs)
{
    Resume resume;
    if (valeurs.empty())
        return resume;
    std::sort(valeurs.begin(), valeurs.end());
    resume.nombre = valeurs.size();
    resume.min = valeurs.front();
    resume.max = valeurs.back();
    resume.moyenne = std::accumulate(valeurs.begin(), valeurs.end(), 0.0) / static_cast<double>(valeurs.size());
    resume.mediane = rang(valeurs, 0.5);
    resume.p25 = rang(valeurs, 0.25);
    resume.p75 = rang(valeurs, 0.75);
    resume.p99 = rang(valeurs, 0.99);
    return resume;
}

// Pads to a width in characters, not bytes: the labels are UTF-8 French.
inline std::string colonne(const char *texte, std::size_t largeur)
{
    std::string resultat(texte);
    std::size_t caracteres = 0;
    for (const char octet : resultat)
        caracteres += (static_cast<unsigned char>(octet) & 0xC0) != 0x80;
    if (caracteres < largeur)
        resultat.append(largeur - caracteres, ' ');
    return resultat;
}

inline const char *verdict(bool atteint)
{
    return atteint ? "OK" : "MANQUÉ";
}

} // namespace bench
