<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>TBatchConverter</name>
    <message>
        <source>Converting File: %1 of %2</source>
        <translation>Conversion du fichier&#xa0;: %1 sur %2</translation>
    </message>
    <message>
        <source>Converting: %1 of %2 done, %3 running</source>
        <translation>Conversion&#xa0;: %1 sur %2 terminés, %3 en cours</translation>
    </message>
    <message>
        <source>Done!</source>
        <translation>Terminé&#xa0;!</translation>
    </message>
    <message>
        <source>Done! %1 of %2 files failed</source>
        <translation>Terminé&#xa0;! %1 fichiers sur %2 en échec</translation>
    </message>
    <message>
        <source>Measuring the loudness: %1 of %2</source>
        <translation>Mesure de l’intensité sonore&#xa0;: %1 sur %2</translation>
    </message>
    <message>
        <source>You have to select a output folder and have some files to convert</source>
        <translation>Choisissez un dossier de sortie et ajoutez des fichiers à convertir</translation>
    </message>
    <message>
        <source>Unsupported file type</source>
        <translation>Type de fichier non pris en charge</translation>
    </message>
    <message>
        <source>Not a valid or supported audio file</source>
        <translation>Fichier audio non valide ou non pris en charge</translation>
    </message>
    <message>
        <source>The file does not exist</source>
        <translation>Le fichier n’existe pas</translation>
    </message>
    <message>
        <source>The file could not be read: it is a pipe or a device, not a file</source>
        <translation>Le fichier n’a pas pu être lu&#xa0;: c’est un tube ou un périphérique, pas un fichier</translation>
    </message>
    <message>
        <source>The conversion stopped before the end of the file.</source>
        <translation>La conversion s’est arrêtée avant la fin du fichier.</translation>
    </message>
    <message>
        <source>The output file would replace its source; choose another output folder or format</source>
        <translation>Le fichier de sortie remplacerait sa source&#xa0;; choisissez un autre dossier de sortie ou un autre format</translation>
    </message>
</context>
<context>
    <name>TFileListBox</name>
    <message>
        <source>Drop audio files or folders here, or use Add Files</source>
        <translation>Déposez ici des fichiers audio ou des dossiers, ou utilisez «&#xa0;Ajouter des fichiers&#xa0;»</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fichier</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Dossier</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Aperçu</translation>
    </message>
    <message>
        <source>Loudness</source>
        <translatorcomment>Glossaire: loudness = intensité sonore</translatorcomment>
        <translation>Intensité sonore</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Names each output from its tags; empty names it after its source.
Fields: {artist} {albumartist} {album} {title} {track} {tracktotal} {disc} {disctotal} {year} {genre} {composer} {source} {folder}
{track:02} pads with zeros; {albumartist|artist} takes the first that is set; / makes folders; {{ and }} are braces</source>
        <translatorcomment>Glossaire: tags = balises; output = (fichier de) sortie; source = source; track = piste</translatorcomment>
        <translation>Nomme chaque fichier de sortie d’après ses balises&#xa0;; vide, le nom de la source est repris.
Champs&#xa0;: {artist} {albumartist} {album} {title} {track} {tracktotal} {disc} {disctotal} {year} {genre} {composer} {source} {folder}
{track:02} complète avec des zéros&#xa0;; {albumartist|artist} prend le premier renseigné&#xa0;; / crée des dossiers&#xa0;; {{ et }} sont des accolades</translation>
    </message>
    <message>
        <source>Sources in these formats are copied byte for byte instead of converted (format ids, separated by commas: %1)</source>
        <translatorcomment>Glossaire: source = source</translatorcomment>
        <translation>Les sources dans ces formats sont copiées octet par octet au lieu d’être converties (identifiants de format, séparés par des virgules&#xa0;: %1)</translation>
    </message>
    <message>
        <source>Measures each output&apos;s loudness and writes ReplayGain tags, which players use to play every track (Track), or every album as a whole (Album), equally loud; the audio itself is not changed</source>
        <translatorcomment>Glossaire: ReplayGain = ReplayGain (non traduit); loudness = intensité sonore; tags = balises; output = (fichier de) sortie; track = piste</translatorcomment>
        <translation>Mesure l’intensité sonore de chaque fichier de sortie et écrit des balises ReplayGain, grâce auxquelles les lecteurs jouent chaque piste (Piste) ou chaque album dans son ensemble (Album) au même volume&#xa0;; l’audio lui-même n’est pas modifié</translation>
    </message>
    <message>
        <source>Changes the level of each output&apos;s audio (each album&apos;s, with ReplayGain Album) so it measures this loudness; an Opus output keeps its audio and gets the gain in its header. Never raised beyond a true peak of -1 dBTP</source>
        <translatorcomment>Glossaire: ReplayGain = ReplayGain (non traduit); true peak = crête réelle (true peak); loudness = intensité sonore; gain = gain; output = (fichier de) sortie</translatorcomment>
        <translation>Modifie le niveau de l’audio de chaque fichier de sortie (de chaque album, avec ReplayGain «&#xa0;Album&#xa0;») pour qu’il mesure cette intensité sonore&#xa0;; une sortie Opus garde son audio et reçoit le gain dans son en-tête. Jamais relevé au-delà d’une crête réelle (true peak) de -1 dBTP</translation>
    </message>
    <message>
        <source>Tunevert %1 - by Quorvel Software</source>
        <translatorcomment>Glossaire: Tunevert, Quorvel Software: noms, non traduits</translatorcomment>
        <translation>Tunevert %1 – par Quorvel Software</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>&amp;Ouvrir…</translation>
    </message>
    <message>
        <source>Opens an existing file</source>
        <translation>Ouvre un fichier existant</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>Add &amp;Folder...</source>
        <translation>Ajouter un &amp;dossier…</translation>
    </message>
    <message>
        <source>Adds every audio file below a folder</source>
        <translation>Ajoute tous les fichiers audio contenus dans un dossier</translation>
    </message>
    <message>
        <source>Add Folder</source>
        <translation>Ajouter un dossier</translation>
    </message>
    <message>
        <source>Open Output &amp;Folder</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Ouvrir le dossier de &amp;sortie</translation>
    </message>
    <message>
        <source>Show &amp;Log</source>
        <translation>Afficher le &amp;journal</translation>
    </message>
    <message>
        <source>Opens the log of the last batch</source>
        <translatorcomment>Glossaire: batch = lot</translatorcomment>
        <translation>Ouvre le journal du dernier lot</translation>
    </message>
    <message>
        <source>&amp;Notify When a Batch Ends</source>
        <translatorcomment>Glossaire: batch = lot</translatorcomment>
        <translation>&amp;Notifier à la fin d’un lot</translation>
    </message>
    <message>
        <source>Shows a desktop notification when a batch of more than 10 seconds ends while you are elsewhere</source>
        <translatorcomment>Glossaire: batch = lot</translatorcomment>
        <translation>Affiche une notification de bureau quand un lot de plus de 10 secondes se termine pendant que vous êtes ailleurs</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>Quits the application</source>
        <translation>Quitte l’application</translation>
    </message>
    <message>
        <source>&amp;Quorvel Software Menu</source>
        <translatorcomment>Glossaire: Tunevert, Quorvel Software: noms, non traduits</translatorcomment>
        <translation>Menu &amp;Quorvel Software</translation>
    </message>
    <message>
        <source>&amp;Donate</source>
        <translation>Faire un &amp;don</translation>
    </message>
    <message>
        <source>&amp;Update</source>
        <translation>&amp;Mettre à jour</translation>
    </message>
    <message>
        <source>&amp;Quorvel Soft Web Site</source>
        <translatorcomment>Glossaire: Tunevert, Quorvel Software: noms, non traduits</translatorcomment>
        <translation>Site &amp;web de Quorvel Soft</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Convertir</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Add Files</source>
        <translation>Ajouter des fichiers</translation>
    </message>
    <message>
        <source>Clear List</source>
        <translation>Vider la liste</translation>
    </message>
    <message>
        <source>Bitrate:</source>
        <translatorcomment>Glossaire: bitrate = débit (binaire)</translatorcomment>
        <translation>Débit&#xa0;:</translation>
    </message>
    <message>
        <source>Convert!</source>
        <translation>Convertir&#xa0;!</translation>
    </message>
    <message>
        <source>Convert to:</source>
        <translatorcomment>Glossaire: lossless = sans perte; MP3, FLAC, Ogg Vorbis, Opus, WMA, AAC, M4A: noms de format, non traduits</translatorcomment>
        <translation>Convertir en&#xa0;:</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Choisir</translation>
    </message>
    <message>
        <source>Open Output Folder</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Ouvrir le dossier de sortie</translation>
    </message>
    <message>
        <source>Output Directory:</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Dossier de sortie&#xa0;:</translation>
    </message>
    <message>
        <source>How many files are converted at once</source>
        <translation>Nombre de fichiers convertis en même temps</translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation>Remplacer</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Ignorer</translation>
    </message>
    <message>
        <source>Numbered name</source>
        <translation>Nom numéroté</translation>
    </message>
    <message>
        <source>Keep folder tree</source>
        <translation>Garder l’arborescence</translation>
    </message>
    <message>
        <source>Files from an added folder keep their subfolders under the output folder</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Les fichiers d’un dossier ajouté gardent leurs sous-dossiers dans le dossier de sortie</translation>
    </message>
    <message>
        <source>Carry tags</source>
        <translatorcomment>Glossaire: tags = balises</translatorcomment>
        <translation>Reprendre les balises</translation>
    </message>
    <message>
        <source>Copy each source&apos;s tags and pictures to its output</source>
        <translatorcomment>Glossaire: tags = balises; output = (fichier de) sortie; source = source</translatorcomment>
        <translation>Copier les balises et les images de chaque source dans son fichier de sortie</translation>
    </message>
    <message>
        <source>Read back outputs</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Relire les sorties</translation>
    </message>
    <message>
        <source>Decode each finished output before it is put in place, so a damaged file never replaces anything</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie; decode = décoder</translatorcomment>
        <translation>Décoder chaque fichier de sortie terminé avant de le mettre en place, pour qu’un fichier endommagé ne remplace jamais rien</translation>
    </message>
    <message>
        <source>Parallel jobs:</source>
        <translation>Tâches parallèles&#xa0;:</translation>
    </message>
    <message>
        <source>Existing outputs:</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Sorties existantes&#xa0;:</translation>
    </message>
    <message>
        <source>Portable names</source>
        <translation>Noms portables</translation>
    </message>
    <message>
        <source>Names that FAT, exFAT and NTFS drives take: no \ : * ? &quot; &lt; &gt; |, no reserved names</source>
        <translation>Noms acceptés par les lecteurs FAT, exFAT et NTFS&#xa0;: aucun \ : * ? &quot; &lt; &gt; |, aucun nom réservé</translation>
    </message>
    <message>
        <source>Split disc images by cue sheet</source>
        <translatorcomment>Glossaire: cue sheet = fichier CUE; disc image = image de disque</translatorcomment>
        <translation>Découper les images de disque selon le fichier CUE</translation>
    </message>
    <message>
        <source>Convert a disc image with a cue sheet into its tracks</source>
        <translatorcomment>Glossaire: cue sheet = fichier CUE; disc image = image de disque; track = piste</translatorcomment>
        <translation>Convertir une image de disque accompagnée d’un fichier CUE en pistes séparées</translation>
    </message>
    <message>
        <source>File names:</source>
        <translation>Noms de fichiers&#xa0;:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Non</translation>
    </message>
    <message>
        <source>Sources above this sample rate (Hz) are brought down to it; the others keep theirs</source>
        <translatorcomment>Glossaire: sample rate = fréquence d’échantillonnage; source = source</translatorcomment>
        <translation>Les sources au-dessus de cette fréquence d’échantillonnage (Hz) y sont ramenées&#xa0;; les autres gardent la leur</translation>
    </message>
    <message>
        <source>Mirror into the output folder</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie; mirror = miroir / refléter</translatorcomment>
        <translation>Refléter dans le dossier de sortie</translation>
    </message>
    <message>
        <source>Converts only what changed since the last mirrored run, and removes the outputs it wrote for sources that are gone; asks before removing anything</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie; source = source; mirror = miroir / refléter</translatorcomment>
        <translation>Ne convertit que ce qui a changé depuis le dernier passage en miroir et supprime les sorties écrites pour des sources disparues&#xa0;; demande confirmation avant toute suppression</translation>
    </message>
    <message>
        <source>Copy as is:</source>
        <translation>Copier tel quel&#xa0;:</translation>
    </message>
    <message>
        <source>Max. rate:</source>
        <translation>Fréq. max.&#xa0;:</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Non</translation>
    </message>
    <message>
        <source>Track</source>
        <translatorcomment>Glossaire: track = piste</translatorcomment>
        <translation>Piste</translation>
    </message>
    <message>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>Normalize to:</source>
        <translatorcomment>Glossaire: normalize = normaliser</translatorcomment>
        <translation>Normaliser à&#xa0;:</translation>
    </message>
    <message>
        <source>ReplayGain:</source>
        <translatorcomment>Glossaire: ReplayGain = ReplayGain (non traduit)</translatorcomment>
        <translation>ReplayGain&#xa0;:</translation>
    </message>
    <message>
        <source>Delete Selected From List</source>
        <translation>Retirer la sélection de la liste</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Retirer</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Tout sélectionner</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Ajouter des fichiers</translation>
    </message>
    <message>
        <source>Add folder</source>
        <translation>Ajouter un dossier</translation>
    </message>
    <message>
        <source>Clear list</source>
        <translation>Vider la liste</translation>
    </message>
    <message>
        <source>Output format</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie; lossless = sans perte; MP3, FLAC, Ogg Vorbis, Opus, WMA, AAC, M4A: noms de format, non traduits</translatorcomment>
        <translation>Format de sortie</translation>
    </message>
    <message>
        <source>Bitrate in kilobits per second</source>
        <translatorcomment>Glossaire: bitrate = débit (binaire)</translatorcomment>
        <translation>Débit en kilobits par seconde</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Dossier de sortie</translation>
    </message>
    <message>
        <source>Select output folder</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Choisir le dossier de sortie</translation>
    </message>
    <message>
        <source>Open output folder</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Ouvrir le dossier de sortie</translation>
    </message>
    <message>
        <source>Parallel jobs</source>
        <translation>Tâches parallèles</translation>
    </message>
    <message>
        <source>Existing outputs</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Sorties existantes</translation>
    </message>
    <message>
        <source>File names</source>
        <translation>Noms de fichiers</translation>
    </message>
    <message>
        <source>Copy as is</source>
        <translation>Copier tel quel</translation>
    </message>
    <message>
        <source>Maximum sample rate</source>
        <translatorcomment>Glossaire: sample rate = fréquence d’échantillonnage</translatorcomment>
        <translation>Fréquence d’échantillonnage maximale</translation>
    </message>
    <message>
        <source>ReplayGain</source>
        <translatorcomment>Glossaire: ReplayGain = ReplayGain (non traduit)</translatorcomment>
        <translation>ReplayGain</translation>
    </message>
    <message>
        <source>Normalize</source>
        <translatorcomment>Glossaire: normalize = normaliser</translatorcomment>
        <translation>Normaliser</translation>
    </message>
    <message>
        <source>Normalize to, in LUFS</source>
        <translatorcomment>Glossaire: normalize = normaliser; LUFS = LUFS/LU/dBTP/dB : unités, non traduites</translatorcomment>
        <translation>Normaliser à, en LUFS</translation>
    </message>
    <message>
        <source>Files to convert</source>
        <translation>Fichiers à convertir</translation>
    </message>
    <message>
        <source>Delete selected from list</source>
        <translation>Retirer la sélection de la liste</translation>
    </message>
    <message>
        <source>Batch progress</source>
        <translatorcomment>Glossaire: batch = lot</translatorcomment>
        <translation>Progression du lot</translation>
    </message>
    <message>
        <source>Choose audio files to add to the list</source>
        <translation>Choisir des fichiers audio à ajouter à la liste</translation>
    </message>
    <message>
        <source>Add every audio file below a folder</source>
        <translation>Ajouter tous les fichiers audio contenus dans un dossier</translation>
    </message>
    <message>
        <source>Remove every file from the list</source>
        <translation>Retirer tous les fichiers de la liste</translation>
    </message>
    <message>
        <source>The format the files are converted to</source>
        <translation>Le format dans lequel les fichiers sont convertis</translation>
    </message>
    <message>
        <source>The bitrate, quality or level of the output format</source>
        <translatorcomment>Glossaire: bitrate = débit (binaire); output = (fichier de) sortie</translatorcomment>
        <translation>Le débit, la qualité ou le niveau du format de sortie</translation>
    </message>
    <message>
        <source>Start converting the listed files</source>
        <translation>Lancer la conversion des fichiers de la liste</translation>
    </message>
    <message>
        <source>How much of the batch is done</source>
        <translatorcomment>Glossaire: batch = lot</translatorcomment>
        <translation>Avancement du lot</translation>
    </message>
    <message>
        <source>The folder the converted files are written to</source>
        <translation>Le dossier où sont écrits les fichiers convertis</translation>
    </message>
    <message>
        <source>Choose the output folder</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Choisir le dossier de sortie</translation>
    </message>
    <message>
        <source>Show the last batch&apos;s output folder</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie; batch = lot</translatorcomment>
        <translation>Afficher le dossier de sortie du dernier lot</translation>
    </message>
    <message>
        <source>What to do when an output file already exists</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Que faire quand un fichier de sortie existe déjà</translation>
    </message>
    <message>
        <source>One row per file: its name, folder, output name and status</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Une ligne par fichier&#xa0;: son nom, son dossier, son nom de sortie et son état</translation>
    </message>
    <message>
        <source>Remove the selected files from the list</source>
        <translation>Retirer les fichiers sélectionnés de la liste</translation>
    </message>
    <message>
        <source>Clear file names</source>
        <translation>Effacer les noms de fichiers</translation>
    </message>
    <message>
        <source>Empty the file names field</source>
        <translation>Vider le champ «&#xa0;Noms de fichiers&#xa0;»</translation>
    </message>
    <message>
        <source>What the program is doing</source>
        <translation>Ce que fait le programme</translation>
    </message>
    <message>
        <source>Converting %1%</source>
        <translation>Conversion %1 %</translation>
    </message>
    <message>
        <source>Skipped: %1</source>
        <translation>Ignoré&#xa0;: %1</translation>
    </message>
    <message>
        <source>Unchanged</source>
        <translation>Inchangé</translation>
    </message>
    <message>
        <source>Not converted</source>
        <translation>Non converti</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; is not a full path: type one that starts with / or choose one with Select</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Le dossier de sortie «&#xa0;%1&#xa0;» n’est pas un chemin complet&#xa0;: saisissez-en un qui commence par / ou choisissez-en un avec «&#xa0;Choisir&#xa0;»</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; is a file, not a folder</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>Le dossier de sortie «&#xa0;%1&#xa0;» est un fichier, pas un dossier</translation>
    </message>
    <message>
        <source>silent</source>
        <translation>silencieux</translation>
    </message>
    <message>
        <source>%1, range %2 LU, true peak %3 dBTP</source>
        <translatorcomment>Glossaire: true peak = crête réelle (true peak)</translatorcomment>
        <translation>%1, plage %2 LU, crête réelle %3 dBTP</translation>
    </message>
    <message>
        <source>gain applied: %1%2 dB</source>
        <translatorcomment>Glossaire: gain = gain</translatorcomment>
        <translation>gain appliqué&#xa0;: %1%2 dB</translation>
    </message>
    <message>
        <source>(limited by the peak)</source>
        <translation>(limité par la crête)</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>En attente</translation>
    </message>
    <message>
        <source>Stopped: %1 of %2 files converted</source>
        <translation>Arrêté&#xa0;: %1 fichiers sur %2 convertis</translation>
    </message>
    <message>
        <source>1 output removed</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>1 sortie supprimée</translation>
    </message>
    <message>
        <source>%1 outputs removed</source>
        <translatorcomment>Glossaire: output = (fichier de) sortie</translatorcomment>
        <translation>%1 sorties supprimées</translation>
    </message>
    <message>
        <source>(no log: %1)</source>
        <translation>(pas de journal&#xa0;: %1)</translation>
    </message>
    <message>
        <source>Tunevert: batch stopped</source>
        <translatorcomment>Glossaire: batch = lot; Tunevert, Quorvel Software: noms, non traduits</translatorcomment>
        <translation>Tunevert&#xa0;: lot arrêté</translation>
    </message>
    <message>
        <source>Tunevert: batch finished</source>
        <translatorcomment>Glossaire: batch = lot; Tunevert, Quorvel Software: noms, non traduits</translatorcomment>
        <translation>Tunevert&#xa0;: lot terminé</translation>
    </message>
    <message>
        <source>%1 converted, %2 failed, %3 skipped</source>
        <translation>%1 convertis, %2 en échec, %3 ignorés</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Échec&#xa0;: %1</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Copié</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Copied as %1</source>
        <translation>Copié sous %1</translation>
    </message>
    <message>
        <source>Done as %1</source>
        <translation>Terminé sous %1</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a format Tunevert reads; these are: %2</source>
        <translatorcomment>Glossaire: Tunevert, Quorvel Software: noms, non traduits</translatorcomment>
        <translation>«&#xa0;%1&#xa0;» n’est pas un format que Tunevert lit&#xa0;; formats lus&#xa0;: %2</translation>
    </message>
    <message>
        <source>%1 to convert, %2 to copy, %3 unchanged, %4 to remove</source>
        <translation>%1 à convertir, %2 à copier, %3 inchangés, %4 à supprimer</translation>
    </message>
    <message>
        <source>, %1 skipped</source>
        <translation>, %1 ignorés</translation>
    </message>
    <message>
        <source>Removed from %1:</source>
        <translation>Supprimés de %1&#xa0;:</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <translation>… et %1 de plus</translation>
    </message>
    <message>
        <source>Stop the running batch</source>
        <translatorcomment>Glossaire: batch = lot</translatorcomment>
        <translation>Arrêter le lot en cours</translation>
    </message>
    <message>
        <source>A conversion is running. Stop it and quit?</source>
        <translation>Une conversion est en cours. L’arrêter et quitter&#xa0;?</translation>
    </message>
    <message>
        <source>Tunevert is updated through the system&apos;s package manager.</source>
        <translatorcomment>Glossaire: Tunevert, Quorvel Software: noms, non traduits</translatorcomment>
        <translation>Tunevert se met à jour par le gestionnaire de paquets du système.</translation>
    </message>
    <message>
        <source>The update did not succeed: %1</source>
        <translation>La mise à jour a échoué&#xa0;: %1</translation>
    </message>
    <message>
        <source>You are using the current version</source>
        <translation>Vous utilisez la version actuelle</translation>
    </message>
    <message>
        <source>Downloading..</source>
        <translation>Téléchargement…</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translatorcomment>Glossaire: Quality = qualité (niveau de qualité Vorbis)</translatorcomment>
        <translation>Qualité&#xa0;:</translation>
    </message>
    <message>
        <source>Level:</source>
        <translatorcomment>Glossaire: Level = niveau (de compression FLAC)</translatorcomment>
        <translation>Niveau&#xa0;:</translation>
    </message>
    <message>
        <source>Mp3 Files</source>
        <translation>Fichiers MP3</translation>
    </message>
    <message>
        <source>PCM Audio</source>
        <translation>Audio PCM</translation>
    </message>
    <message>
        <source>MPEG-4 Audio</source>
        <translation>Audio MPEG-4</translation>
    </message>
    <message>
        <source>Cue Sheets</source>
        <translatorcomment>Glossaire: cue sheet = fichier CUE</translatorcomment>
        <translation>Fichiers CUE</translation>
    </message>
    <message>
        <source>All Supported Formats (%1)</source>
        <translation>Tous les formats pris en charge (%1)</translation>
    </message>
</context>
<context>
    <name>TWuBrowser</name>
    <message>
        <source>The server answered %1.</source>
        <translation>Le serveur a répondu %1.</translation>
    </message>
    <message>
        <source>The page %1 could not be shown: %2</source>
        <translation>La page %1 n’a pas pu être affichée&#xa0;: %2</translation>
    </message>
</context>
<context>
    <name>TfrmUpdate</name>
    <message>
        <source>Update Available</source>
        <translation>Mise à jour disponible</translation>
    </message>
    <message>
        <source>Not Now</source>
        <translation>Pas maintenant</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Mettre à jour</translation>
    </message>
</context>
<context>
    <name>Tfrm_ShowInfoUpdate</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Annuler</translation>
    </message>
    <message>
        <source>C&amp;heck for updates in the future</source>
        <translation>&amp;Rechercher les mises à jour à l’avenir</translation>
    </message>
</context>
<context>
    <name>tunevert-cli</name>
    <message>
        <source>%1 takes a bitrate from %2 to %3</source>
        <translation>%1 attend un débit de %2 à %3</translation>
    </message>
    <message>
        <source>%1 takes a level from %2 to %3</source>
        <translation>%1 attend un niveau de %2 à %3</translation>
    </message>
    <message>
        <source>%1 takes a quality from %2 to %3</source>
        <translation>%1 attend une qualité de %2 à %3</translation>
    </message>
    <message>
        <source>unsupported bitrate &apos;%1&apos; for %2</source>
        <translation>débit &apos;%1&apos; non pris en charge pour %2</translation>
    </message>
    <message>
        <source>%1 applies to %2 only</source>
        <translation>%1 ne s&apos;applique qu&apos;à %2</translation>
    </message>
    <message>
        <source> and </source>
        <translation> et </translation>
    </message>
    <message>
        <source>--log needs a file</source>
        <translation>--log demande un fichier</translation>
    </message>
    <message>
        <source>--replaygain takes track or album</source>
        <translation>--replaygain attend track ou album</translation>
    </message>
    <message>
        <source>--normalize takes a loudness in LUFS from -50 to 0, such as -18</source>
        <translation>--normalize attend une sonie en LUFS de -50 à 0, par exemple -18</translation>
    </message>
    <message>
        <source>--name needs a template</source>
        <translation>--name demande un modèle</translation>
    </message>
    <message>
        <source>--copy takes formats this program reads, such as mp3,ogg</source>
        <translation>--copy attend des formats que ce programme lit, par exemple mp3,ogg</translation>
    </message>
    <message>
        <source>--copy takes formats this program reads, such as mp3,ogg; not &apos;%1&apos;</source>
        <translation>--copy attend des formats que ce programme lit, par exemple mp3,ogg ; pas &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--max-rate takes a sample rate from 8000 to 192000 Hz</source>
        <translation>--max-rate attend une fréquence d&apos;échantillonnage de 8000 à 192000 Hz</translation>
    </message>
    <message>
        <source>--max-bits takes 16 or 24</source>
        <translation>--max-bits attend 16 ou 24</translation>
    </message>
    <message>
        <source>--cover-max takes a number of pixels from 16 to 65535</source>
        <translation>--cover-max attend un nombre de pixels de 16 à 65535</translation>
    </message>
    <message>
        <source>--shard takes K/N, K from 1 to N, such as 2/4</source>
        <translation>--shard attend K/N, K de 1 à N, par exemple 2/4</translation>
    </message>
    <message>
        <source>-f needs a format</source>
        <translation>-f demande un format</translation>
    </message>
    <message>
        <source>unknown format &apos;%1&apos;</source>
        <translation>format inconnu &apos;%1&apos;</translation>
    </message>
    <message>
        <source>-b needs a bitrate</source>
        <translation>-b demande un débit</translation>
    </message>
    <message>
        <source>--rate takes a sample rate from 8000 to 192000 Hz</source>
        <translation>--rate attend une fréquence d&apos;échantillonnage de 8000 à 192000 Hz</translation>
    </message>
    <message>
        <source>--channels takes 1 or 2</source>
        <translation>--channels attend 1 ou 2</translation>
    </message>
    <message>
        <source>--bits takes 16 or 24</source>
        <translation>--bits attend 16 ou 24</translation>
    </message>
    <message>
        <source>-o needs a folder</source>
        <translation>-o demande un dossier</translation>
    </message>
    <message>
        <source>-j needs a number of files</source>
        <translation>-j demande un nombre de fichiers</translation>
    </message>
    <message>
        <source>-j takes a number from 1 to 256, not &apos;%1&apos;</source>
        <translation>-j attend un nombre de 1 à 256, pas &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--existing needs overwrite, skip or rename</source>
        <translation>--existing demande overwrite, skip ou rename</translation>
    </message>
    <message>
        <source>--existing takes overwrite, skip or rename, not &apos;%1&apos;</source>
        <translation>--existing attend overwrite, skip ou rename, pas &apos;%1&apos;</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>option inconnue &apos;%1&apos;</translation>
    </message>
    <message>
        <source>no files given</source>
        <translation>aucun fichier indiqué</translation>
    </message>
    <message>
        <source>--mirror needs the output folder given with -o</source>
        <translation>--mirror demande le dossier de sortie indiqué avec -o</translation>
    </message>
    <message>
        <source>--rate and --max-rate exclude each other</source>
        <translation>--rate et --max-rate s&apos;excluent</translation>
    </message>
    <message>
        <source>--bits and --max-bits exclude each other</source>
        <translation>--bits et --max-bits s&apos;excluent</translation>
    </message>
    <message>
        <source>%1 converted, %2 copied, %3 unchanged, %4 removed, %5 failed, %6 skipped in %7</source>
        <translation>%1 converti(s), %2 copié(s), %3 inchangé(s), %4 supprimé(s), %5 en échec, %6 ignoré(s) en %7</translation>
    </message>
    <message>
        <source>%1 converted, %2 unchanged, %3 removed, %4 failed, %5 skipped in %6</source>
        <translation>%1 converti(s), %2 inchangé(s), %3 supprimé(s), %4 en échec, %5 ignoré(s) en %6</translation>
    </message>
    <message>
        <source>%1 converted, %2 copied, %3 failed, %4 skipped in %5</source>
        <translation>%1 converti(s), %2 copié(s), %3 en échec, %4 ignoré(s) en %5</translation>
    </message>
    <message>
        <source>%1 converted, %2 failed, %3 skipped in %4</source>
        <translation>%1 converti(s), %2 en échec, %3 ignoré(s) en %4</translation>
    </message>
    <message>
        <source>dry run: %1 to convert, %2 to copy, %3 to remove, %4 unchanged, %5 skipped</source>
        <translation>essai : %1 à convertir, %2 à copier, %3 à supprimer, %4 inchangé(s), %5 ignoré(s)</translation>
    </message>
    <message>
        <source>no supported audio files in the folders given</source>
        <translation>aucun fichier audio pris en charge dans les dossiers indiqués</translation>
    </message>
    <message>
        <source>numbered: %1 is taken</source>
        <translation>numéroté : %1 est pris</translation>
    </message>
    <message>
        <source>warning: %1</source>
        <translation>avertissement : %1</translation>
    </message>
    <message>
        <source>interrupted; %1 of %2 files converted, no partial file left</source>
        <translation>interrompu ; %1 fichier(s) sur %2 converti(s), aucun fichier partiel laissé</translation>
    </message>
    <message>
        <source>standard output closed; %1 of %2 files converted, no partial file left</source>
        <translation>sortie standard fermée ; %1 fichier(s) sur %2 converti(s), aucun fichier partiel laissé</translation>
    </message>
    <message>
        <source> or </source>
        <translation> ou </translation>
    </message>
    <message>
        <source>output format: %1 (default mp3)</source>
        <translation>format de sortie : %1 (par défaut mp3)</translation>
    </message>
    <message>
        <source>; %1 uses %2 unless -b is given</source>
        <translation> ; %1 utilise %2 sauf si -b est indiqué</translation>
    </message>
    <message>
        <source>bitrate for %1: %2 (default %3)</source>
        <translation>débit pour %1 : %2 (par défaut %3)</translation>
    </message>
    <message>
        <source>; for %1: %2 (default %3)</source>
        <translation> ; pour %1 : %2 (par défaut %3)</translation>
    </message>
    <message>
        <source>resample to HZ (8000 to 192000; default: the source&apos;s rate)</source>
        <translation>rééchantillonner à HZ (8000 à 192000 ; par défaut : la fréquence de la source)</translation>
    </message>
    <message>
        <source>1 mixes down to mono, 2 to stereo (default: the source&apos;s)</source>
        <translation>1 réduit en mono, 2 en stéréo (par défaut : comme la source)</translation>
    </message>
    <message>
        <source>16 or 24 bits for %1 (default: the source&apos;s; fewer dither)</source>
        <translation>16 ou 24 bits pour %1 (par défaut : comme la source ; moins avec dithering)</translation>
    </message>
    <message>
        <source>when an output file exists: overwrite (default), skip, or rename
(write &quot;name (2).ext&quot;)</source>
        <translation>quand un fichier de sortie existe : overwrite (écraser, par défaut),
skip (ignorer) ou rename (écrire &quot;name (2).ext&quot;)</translation>
    </message>
    <message>
        <source>leave a file alone when its output exists and is newer than it</source>
        <translation>laisser un fichier quand son fichier de sortie existe et est plus récent</translation>
    </message>
    <message>
        <source>recreate each file&apos;s folder, relative to the FOLDER it was found
under, below the output folder</source>
        <translation>recréer le dossier de chaque fichier, relatif au FOLDER
où il a été trouvé, sous le dossier de sortie</translation>
    </message>
    <message>
        <source>do not carry the sources&apos; tags and pictures into the outputs</source>
        <translation>ne pas reporter les balises et images des sources dans les fichiers de sortie</translation>
    </message>
    <message>
        <source>convert disc images whole, ignoring their cue sheets</source>
        <translation>convertir les images de disque entières, en ignorant leurs fichiers CUE</translation>
    </message>
    <message>
        <source>name outputs from their tags, &apos;/&apos; making folders, for example
&quot;{albumartist|artist}/{album}/{track:02} {title}&quot;; fields: artist,
albumartist, album, title, track, tracktotal, disc, disctotal,
year, genre, composer, source, folder; {a|b|Text} takes the first
that is set; {track:02} pads with zeros</source>
        <translation>nommer les fichiers de sortie d&apos;après leurs balises, &apos;/&apos; créant
des dossiers, par exemple &quot;{albumartist|artist}/{album}/{track:02}
{title}&quot; ; champs : artist, albumartist, album, title, track,
tracktotal, disc, disctotal, year, genre, composer, source, folder ; {a|b|Text}
prend le premier renseigné ; {track:02} complète avec des zéros</translation>
    </message>
    <message>
        <source>make names that FAT, exFAT and NTFS drives take</source>
        <translation>créer des noms que les lecteurs FAT, exFAT et NTFS acceptent</translation>
    </message>
    <message>
        <source>copy sources already in one of these formats as they are, for
example mp3,ogg,opus,m4a</source>
        <translation>copier telles quelles les sources déjà dans l&apos;un
de ces formats, par exemple mp3,ogg,opus,m4a</translation>
    </message>
    <message>
        <source>resample only sources above HZ, to HZ</source>
        <translation>rééchantillonner à HZ seulement les sources au-dessus de HZ</translation>
    </message>
    <message>
        <source>reduce only sources above N bits (16 or 24), to N</source>
        <translation>réduire à N seulement les sources au-dessus de N bits (16 ou 24)</translation>
    </message>
    <message>
        <source>scale embedded pictures larger than PX pixels down to PX (JPEG)</source>
        <translation>réduire à PX les images intégrées de plus de PX pixels (JPEG)</translation>
    </message>
    <message>
        <source>keep the output folder (-o) in step with the sources: convert what
is new or changed, remove outputs whose source is gone (only files
written by earlier mirror runs, recorded in the folder)</source>
        <translation>refléter les sources dans le dossier de sortie (-o) : convertir ce qui est nouveau
ou modifié, supprimer les fichiers de sortie dont la source a disparu (seulement
ceux écrits par des passes miroir antérieures, notés dans le dossier)</translation>
    </message>
    <message>
        <source>list what would be converted, copied, removed and left, and stop</source>
        <translation>lister ce qui serait converti, copié, supprimé et laissé, puis s&apos;arrêter</translation>
    </message>
    <message>
        <source>write an .m3u8 playlist in each output folder</source>
        <translation>écrire une liste de lecture .m3u8 dans chaque dossier de sortie</translation>
    </message>
    <message>
        <source>convert only the K-th of N slices of the batch (K from 1 to N), for
several processes or machines sharing the work</source>
        <translation>ne convertir que la K-ième de N parts du lot (K de 1 à N), pour
partager le travail entre plusieurs processus ou machines</translation>
    </message>
    <message>
        <source>put outputs in place without reading them back first</source>
        <translation>mettre en place les fichiers de sortie sans les relire d&apos;abord</translation>
    </message>
    <message>
        <source>write the batch&apos;s log to FILE as well as to
~/.local/state/tunevert/logs/, which keeps the last 20</source>
        <translation>écrire le journal du lot dans FILE ainsi que dans ~/.local/state/tunevert/logs/,
qui garde les 20 derniers</translation>
    </message>
    <message>
        <source>measure each output&apos;s loudness and write ReplayGain tags (R128
gains for Opus); album also writes each album&apos;s values: the files
sharing album and album artist tags, or one folder without them</source>
        <translation>mesurer l&apos;intensité sonore de chaque fichier de sortie et écrire des balises ReplayGain
(gains R128 pour Opus) ; album écrit aussi les valeurs de chaque album : les fichiers
partageant les balises album et artiste de l&apos;album, ou un dossier sans elles</translation>
    </message>
    <message>
        <source>bring each output (each album, with --replaygain album) to LUFS,
such as -18, never past a true peak of -1 dBTP: Opus in its
header, other formats in their samples</source>
        <translation>amener chaque fichier de sortie (chaque album, avec --replaygain album)
à LUFS, par exemple -18, sans jamais dépasser une crête réelle de -1 dBTP
: Opus dans son en-tête, les autres formats dans leurs échantillons</translation>
    </message>
    <message>
        <source>convert nothing: print each FILE&apos;s loudness (EBU R128), its range
and true peak, and with several files the album&apos;s</source>
        <translation>ne rien convertir : afficher l&apos;intensité sonore (EBU R128), sa plage et la
crête réelle de chaque FILE, et avec plusieurs fichiers celles de l&apos;album</translation>
    </message>
    <message>
        <source>print only failures</source>
        <translation>n&apos;afficher que les échecs</translation>
    </message>
    <message>
        <source>show this text</source>
        <translation>afficher ce texte</translation>
    </message>
    <message>
        <source>show the version</source>
        <translation>afficher la version</translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>Utilisation :</translation>
    </message>
    <message>
        <source>Converts each FILE (%1), and every such file below each FOLDER, several at once. A disc image with a cue sheet (a .cue FILE, one beside the image with its name, or one inside it) converts into its tracks, named &quot;NN Title&quot;.</source>
        <translation>Convertit chaque FILE (%1), et chacun de ces fichiers sous chaque FOLDER, plusieurs à la fois. Une image de disque avec un fichier CUE (un FILE .cue, un à côté de l&apos;image portant son nom, ou un à l&apos;intérieur) est convertie en ses pistes, nommées &quot;NN Title&quot;.</translation>
    </message>
    <message>
        <source>output folder, created when missing (default: the current folder)</source>
        <translation>dossier de sortie, créé s&apos;il manque (par défaut : le dossier courant)</translation>
    </message>
    <message>
        <source>convert N files at once (default: the number of cores, here %1)</source>
        <translation>convertir N fichiers à la fois (par défaut : le nombre de cœurs, ici %1)</translation>
    </message>
    <message>
        <source>Two sources with the same name never write one output: the later one gets a numbered
name. Failures go to standard error.</source>
        <translation>Deux sources de même nom n&apos;écrivent jamais le même fichier de sortie : la dernière
reçoit un nom numéroté. Les échecs vont sur la sortie d&apos;erreur standard.</translation>
    </message>
    <message>
        <source>Exit status: 0 when every file converted or was skipped, 1 when any failed, 2 for usage
errors, 130 (Ctrl+C), 143 (SIGTERM, or standard output closed) or 129 (SIGHUP) when
interrupted; an interrupted batch keeps the files it finished and leaves no partial
file. A second signal ends it at once.</source>
        <translation>Code de sortie : 0 quand chaque fichier a été converti ou ignoré, 1 quand l&apos;un a échoué,
2 pour les erreurs d&apos;utilisation, 130 (Ctrl+C), 143 (SIGTERM, ou sortie standard
fermée) ou 129 (SIGHUP) en cas d&apos;interruption ; un lot interrompu garde les fichiers
terminés et ne laisse aucun fichier partiel. Un second signal l&apos;arrête aussitôt.</translation>
    </message>
</context>
</TS>
