// Checks one of tarvel's CycloneDX documents (scripts/sbom/sbom.py):
//   - against CycloneDX 1.5's strict JSON schema, with CycloneDX's own library;
//   - every purl as the purl library reads it, every licence as an SPDX
//     expression, every reference unique, every dependency's target present;
//   - the tools that built the package, in its formulation: at least one,
//     each a Debian package at the version its purl names, all of one
//     release (one build system);
//   - with --dossier DIR: every file it lists is in DIR with that SHA-256, and
//     every file of DIR (the document aside) is listed, every DLL among them;
//   - with --notices README.txt: each Debian source package it names, at the
//     version the notice names; its build tools, the same as the notice's
//     "Build tools" list;
//   - with --depends FIELD: the Debian package's Depends field, the same
//     packages in the same order;
//   - with --distribution NAME (debian-13): every Debian package's purl names
//     that release;
//   - with --architecture ARCH (arm64, the .deb's Architecture field): every
//     package it depends on is of that architecture, as its purl names it
//     (the build's tools are the build machine's, whatever it built);
//   - with --attributions LIST (a Windows package's licences/Qt/third-party.json,
//     Qt's records of the code from other projects that its DLLs hold): one
//     component within Qt's for each record, by its Id, with the record's
//     name and version, and none for code the list does not name.
//
//   node scripts/sbom/verifier.mjs SBOM [--dossier DIR] [--notices FICHIER] [--depends CHAMP]
//                                       [--distribution NOM] [--architecture ARCH]
//                                       [--attributions LISTE]
import { createHash } from 'node:crypto'
import { readFileSync, readdirSync, realpathSync } from 'node:fs'
import { createRequire } from 'node:module'
import { join, relative, resolve } from 'node:path'
import { parseArgs } from 'node:util'

const require = createRequire(import.meta.url)
const { Validation } = require('@cyclonedx/cyclonedx-library')
const { PackageURL } = require('packageurl-js')
const spdx = require('spdx-expression-parse')

const { values: options, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    dossier: { type: 'string' },
    notices: { type: 'string' },
    depends: { type: 'string' },
    distribution: { type: 'string' },
    architecture: { type: 'string' },
    attributions: { type: 'string' }
  }
})
if (positionals.length !== 1) {
  console.error('usage: node verifier.mjs SBOM [--dossier DIR] [--notices FICHIER] [--depends CHAMP] [--distribution NOM] ' +
                '[--architecture ARCH] [--attributions LISTE]')
  process.exit(2)
}
const chemin = positionals[0]
const texte = readFileSync(chemin, 'utf8')
const erreurs = []
const erreur = (message) => erreurs.push(message)

const schema = await new Validation.JsonStrictValidator('1.5').validate(texte)
if (schema !== null) erreur(`schéma CycloneDX 1.5 : ${JSON.stringify(schema, null, 2)}`)

const bom = JSON.parse(texte)
// Every component, nested ones included, the document's own subject first.
const tous = []
const parcourir = (composant) => {
  tous.push(composant)
  for (const enfant of composant.components ?? []) parcourir(enfant)
}
parcourir(bom.metadata.component)
for (const composant of bom.components ?? []) parcourir(composant)
// The build's tools (scripts/sbom/sbom.py's OUTILS), which the package does
// not hold: how it was made.
const outils = (bom.formulation ?? []).flatMap((formule) => formule.components ?? [])
for (const outil of outils) parcourir(outil)

const references = new Set()
const purls = new Map()
for (const composant of tous) {
  const ref = composant['bom-ref']
  if (references.has(ref)) erreur(`référence en double : ${ref}`)
  references.add(ref)
  if (composant.purl) {
    let purl
    try {
      purl = PackageURL.fromString(composant.purl)
      purls.set(composant, purl)
    } catch (e) {
      erreur(`${composant.name} : purl illisible ${composant.purl} (${e.message})`)
    }
    const distro = purl?.qualifiers?.distro
    if (purl?.type === 'deb' && options.distribution !== undefined && distro !== options.distribution) {
      erreur(`${composant.name} : purl ${composant.purl} pour ${distro}, le paquet est pour ${options.distribution}`)
    }
  }
  for (const licence of composant.licenses ?? []) {
    try {
      spdx(licence.expression)
    } catch (e) {
      erreur(`${composant.name} : expression SPDX illisible « ${licence.expression} »`)
    }
  }
}
for (const lien of bom.dependencies ?? []) {
  for (const ref of [lien.ref, ...(lien.dependsOn ?? [])]) {
    if (!references.has(ref)) erreur(`dépendance vers une référence inconnue : ${ref}`)
  }
}

// Without them, a rebuild could not tell whether it used the same tools.
if (outils.length === 0) erreur('aucun outil de la construction (formulation) : une reconstruction ne saurait dire si elle a eu les mêmes')
for (const outil of outils) {
  const purl = purls.get(outil)
  if (purl?.type !== 'deb' || purl.name !== outil.name || purl.version !== outil.version ||
      !purl.qualifiers?.arch || !purl.qualifiers?.distro) {
    erreur(`outil ${outil.name} ${outil.version ?? '(sans version)'} : purl ${outil.purl ?? '(aucun)'}, ` +
           "pas celui d'un paquet Debian à cette version, son architecture et sa version de Debian nommées")
  }
}
const versionsDebian = [...new Set(outils.map((outil) => purls.get(outil)?.qualifiers?.distro).filter(Boolean))]
if (versionsDebian.length > 1) erreur(`outils de plusieurs versions de Debian : ${versionsDebian.join(' ')}`)

if (options.dossier) {
  const dossier = resolve(options.dossier)
  const soi = realpathSync(chemin)
  const listes = new Map(tous.filter((c) => c.type === 'file').map((c) => [c.name, c]))
  const presents = []
  const lire = (sous) => {
    for (const entree of readdirSync(join(dossier, sous), { withFileTypes: true })) {
      const nom = sous ? `${sous}/${entree.name}` : entree.name
      if (entree.isDirectory()) lire(nom)
      else if (realpathSync(join(dossier, nom)) !== soi) presents.push(nom)
    }
  }
  lire('')
  for (const nom of presents) {
    const composant = listes.get(nom)
    if (!composant) {
      erreur(`${nom} est dans le paquet, pas dans le SBOM${/\.(dll|exe)$/i.test(nom) ? ' (programme)' : ''}`)
      continue
    }
    const attendu = composant.hashes?.find((h) => h.alg === 'SHA-256')?.content
    const reel = createHash('sha256').update(readFileSync(join(dossier, nom))).digest('hex')
    if (attendu !== reel) erreur(`${nom} : SHA-256 ${reel}, le SBOM dit ${attendu}`)
    listes.delete(nom)
  }
  for (const nom of listes.keys()) erreur(`${nom} est dans le SBOM, pas dans le paquet (${relative('.', dossier)})`)
}

if (options.notices) {
  const notice = readFileSync(options.notices, 'utf8')
  for (const composant of bom.components ?? []) {
    if (!composant.purl?.startsWith('pkg:deb/') || !composant.version) continue
    const nomme = `${composant.name}, version ${composant.version}`
    if (![',', '\n'].some((suite) => notice.includes(nomme + suite))) {
      erreur(`${options.notices} ne nomme pas ${composant.name} ${composant.version}, la version du SBOM`)
    }
  }
  // The notice's list (scripts/windows/notices.sh): the first indented
  // lines after its heading, "name version" each.
  const section = notice.split(/^Build tools\n-+\n/m)[1]
  if (section === undefined) {
    erreur(`${options.notices} n'a pas de partie « Build tools »`)
  } else {
    const lignes = section.split('\n')
    const debut = lignes.findIndex((l) => l.startsWith('    '))
    const fin = lignes.findIndex((l, i) => i > debut && !l.startsWith('    '))
    const listes = new Set(debut < 0 ? [] : lignes.slice(debut, fin < 0 ? undefined : fin).map((l) => l.trim()))
    for (const outil of outils) {
      const ligne = `${outil.name} ${outil.version}`
      if (!listes.delete(ligne)) erreur(`${options.notices} ne nomme pas l'outil ${ligne} du SBOM`)
    }
    for (const ligne of listes) erreur(`${options.notices} nomme l'outil ${ligne}, que le SBOM ne nomme pas`)
  }
}

if (options.depends !== undefined) {
  const tarvel = bom.metadata.component
  const champ = tarvel.properties?.find((p) => p.name === 'tarvel:debian:depends')?.value
  if (champ !== options.depends) erreur(`Depends du paquet « ${options.depends} », du SBOM « ${champ} »`)
  const noms = options.depends.split(',').map((d) => d.trim().split(' ')[0])
  const composants = (bom.components ?? []).map((c) => c.name)
  if (noms.join(' ') !== composants.join(' ')) {
    erreur(`paquets dont dépend le paquet : ${noms.join(' ')} ; composants du SBOM : ${composants.join(' ')}`)
  }
}

if (options.architecture !== undefined) {
  for (const composant of bom.components ?? []) {
    const purl = purls.get(composant)
    if (purl?.type !== 'deb') continue
    const arch = purl.qualifiers?.arch
    if (arch !== options.architecture) {
      erreur(`${composant.name} : purl ${composant.purl} pour ${arch ?? '(aucune architecture)'}, ` +
             `le paquet est pour ${options.architecture}`)
    }
  }
}

if (options.attributions) {
  const qt = (bom.components ?? []).find((c) => c.name === 'qt6-base')
  if (!qt) erreur('aucun composant qt6-base, où doit être le code d\'autres projets que Qt contient')
  // sbom.py names each by the Id of Qt's record.
  const idDe = (c) => c.properties?.find((p) => p.name === 'tarvel:qt:attribution-id')?.value
  const inclus = new Map((qt?.components ?? []).filter((c) => c.type !== 'file').map((c) => [idDe(c), c]))
  for (const attendu of JSON.parse(readFileSync(options.attributions, 'utf8'))) {
    const version = attendu.Version || undefined
    const nomme = `${attendu.Name}${version ? ' ' + version : ''} (${attendu.Id})`
    const composant = inclus.get(attendu.Id)
    if (!composant) {
      erreur(`${nomme} manque dans le composant qt6-base`)
    } else if (composant.name !== attendu.Name || composant.version !== version) {
      erreur(`${nomme} : le composant qt6-base le nomme ${composant.name} ${composant.version ?? '(sans version)'}`)
    }
    inclus.delete(attendu.Id)
  }
  for (const [id, composant] of inclus) {
    erreur(`${composant.name} (${id}) est dans le composant qt6-base, pas dans ${options.attributions}`)
  }
}

if (erreurs.length > 0) {
  for (const message of erreurs) console.error(`sbom (${chemin}) : ${message}`)
  process.exit(1)
}
console.log(`sbom : ${chemin} valide (CycloneDX 1.5), ${tous.length} composants`)
