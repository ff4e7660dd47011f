<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>TBatchConverter</name>
    <message>
        <source>Converting File: %1 of %2</source>
        <translation>Convirtiendo archivo: %1 de %2</translation>
    </message>
    <message>
        <source>Converting: %1 of %2 done, %3 running</source>
        <translation>Convirtiendo: %1 de %2 hechos, %3 en curso</translation>
    </message>
    <message>
        <source>Done!</source>
        <translation>¡Hecho!</translation>
    </message>
    <message>
        <source>Done! %1 of %2 files failed</source>
        <translation>¡Hecho! Fallaron %1 de %2 archivos</translation>
    </message>
    <message>
        <source>Measuring the loudness: %1 of %2</source>
        <translation>Midiendo la sonoridad: %1 de %2</translation>
    </message>
    <message>
        <source>You have to select a output folder and have some files to convert</source>
        <translation>Seleccione una carpeta de salida y añada archivos para convertir</translation>
    </message>
    <message>
        <source>Unsupported file type</source>
        <translation>Tipo de archivo no admitido</translation>
    </message>
    <message>
        <source>Not a valid or supported audio file</source>
        <translation>No es un archivo de audio válido o admitido</translation>
    </message>
    <message>
        <source>The file does not exist</source>
        <translation>El archivo no existe</translation>
    </message>
    <message>
        <source>The file could not be read: it is a pipe or a device, not a file</source>
        <translation>No se pudo leer el archivo: es una tubería o un dispositivo, no un archivo</translation>
    </message>
    <message>
        <source>The conversion stopped before the end of the file.</source>
        <translation>La conversión se detuvo antes del final del archivo.</translation>
    </message>
    <message>
        <source>The output file would replace its source; choose another output folder or format</source>
        <translation>El archivo de salida sustituiría a su origen; elija otra carpeta de salida u otro formato</translation>
    </message>
</context>
<context>
    <name>TFileListBox</name>
    <message>
        <source>Drop audio files or folders here, or use Add Files</source>
        <translation>Suelte aquí archivos de audio o carpetas, o use «Añadir archivos»</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Carpeta</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vista previa</translation>
    </message>
    <message>
        <source>Loudness</source>
        <translatorcomment>Glosario: loudness = sonoridad</translatorcomment>
        <translation>Sonoridad</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Names each output from its tags; empty names it after its source.
Fields: {artist} {albumartist} {album} {title} {track} {tracktotal} {disc} {disctotal} {year} {genre} {composer} {source} {folder}
{track:02} pads with zeros; {albumartist|artist} takes the first that is set; / makes folders; {{ and }} are braces</source>
        <translatorcomment>Glosario: tags = etiquetas; output = (archivo de) salida; source = archivo de origen; track = pista</translatorcomment>
        <translation>Nombra cada archivo de salida según sus etiquetas; si está vacío, se usa el nombre del archivo de origen.
Campos: {artist} {albumartist} {album} {title} {track} {tracktotal} {disc} {disctotal} {year} {genre} {composer} {source} {folder}
{track:02} rellena con ceros; {albumartist|artist} toma el primero que tenga valor; / crea carpetas; {{ y }} son llaves</translation>
    </message>
    <message>
        <source>Sources in these formats are copied byte for byte instead of converted (format ids, separated by commas: %1)</source>
        <translatorcomment>Glosario: source = archivo de origen</translatorcomment>
        <translation>Los archivos de origen en estos formatos se copian byte a byte en lugar de convertirse (identificadores de formato, separados por comas: %1)</translation>
    </message>
    <message>
        <source>Measures each output&apos;s loudness and writes ReplayGain tags, which players use to play every track (Track), or every album as a whole (Album), equally loud; the audio itself is not changed</source>
        <translatorcomment>Glosario: ReplayGain = ReplayGain (sin traducir); loudness = sonoridad; tags = etiquetas; output = (archivo de) salida; track = pista</translatorcomment>
        <translation>Mide la sonoridad de cada archivo de salida y escribe etiquetas ReplayGain, con las que los reproductores suenan cada pista (Pista) o cada álbum en conjunto (Álbum) con el mismo volumen; el audio en sí no se modifica</translation>
    </message>
    <message>
        <source>Changes the level of each output&apos;s audio (each album&apos;s, with ReplayGain Album) so it measures this loudness; an Opus output keeps its audio and gets the gain in its header. Never raised beyond a true peak of -1 dBTP</source>
        <translatorcomment>Glosario: ReplayGain = ReplayGain (sin traducir); true peak = pico real (true peak); loudness = sonoridad; gain = ganancia; output = (archivo de) salida</translatorcomment>
        <translation>Cambia el nivel del audio de cada archivo de salida (de cada álbum, con ReplayGain «Álbum») para que mida esta sonoridad; una salida Opus conserva su audio y recibe la ganancia en su cabecera. Nunca se eleva por encima de un pico real (true peak) de -1 dBTP</translation>
    </message>
    <message>
        <source>Tunevert %1 - by Quorvel Software</source>
        <translatorcomment>Glosario: Tunevert, Quorvel Software: nombres, sin traducir</translatorcomment>
        <translation>Tunevert %1 – de Quorvel Software</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>&amp;Abrir…</translation>
    </message>
    <message>
        <source>Opens an existing file</source>
        <translation>Abre un archivo existente</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <source>Add &amp;Folder...</source>
        <translation>Añadir &amp;carpeta…</translation>
    </message>
    <message>
        <source>Adds every audio file below a folder</source>
        <translation>Añade todos los archivos de audio de una carpeta y sus subcarpetas</translation>
    </message>
    <message>
        <source>Add Folder</source>
        <translation>Añadir carpeta</translation>
    </message>
    <message>
        <source>Open Output &amp;Folder</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>&amp;Abrir carpeta de salida</translation>
    </message>
    <message>
        <source>Show &amp;Log</source>
        <translation>Mostrar &amp;registro</translation>
    </message>
    <message>
        <source>Opens the log of the last batch</source>
        <translatorcomment>Glosario: batch = lote</translatorcomment>
        <translation>Abre el registro del último lote</translation>
    </message>
    <message>
        <source>&amp;Notify When a Batch Ends</source>
        <translatorcomment>Glosario: batch = lote</translatorcomment>
        <translation>&amp;Notificar al terminar un lote</translation>
    </message>
    <message>
        <source>Shows a desktop notification when a batch of more than 10 seconds ends while you are elsewhere</source>
        <translatorcomment>Glosario: batch = lote</translatorcomment>
        <translation>Muestra una notificación de escritorio cuando termina un lote de más de 10 segundos mientras usted está en otra ventana</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>Quits the application</source>
        <translation>Cierra la aplicación</translation>
    </message>
    <message>
        <source>&amp;Quorvel Software Menu</source>
        <translatorcomment>Glosario: Tunevert, Quorvel Software: nombres, sin traducir</translatorcomment>
        <translation>Menú de &amp;Quorvel Software</translation>
    </message>
    <message>
        <source>&amp;Donate</source>
        <translation>&amp;Donar</translation>
    </message>
    <message>
        <source>&amp;Update</source>
        <translation>&amp;Actualizar</translation>
    </message>
    <message>
        <source>&amp;Quorvel Soft Web Site</source>
        <translatorcomment>Glosario: Tunevert, Quorvel Software: nombres, sin traducir</translatorcomment>
        <translation>Sitio &amp;web de Quorvel Soft</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Convertir</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Add Files</source>
        <translation>Añadir archivos</translation>
    </message>
    <message>
        <source>Clear List</source>
        <translation>Vaciar lista</translation>
    </message>
    <message>
        <source>Bitrate:</source>
        <translatorcomment>Glosario: bitrate = tasa de bits</translatorcomment>
        <translation>Tasa de bits:</translation>
    </message>
    <message>
        <source>Convert!</source>
        <translation>¡Convertir!</translation>
    </message>
    <message>
        <source>Convert to:</source>
        <translatorcomment>Glosario: lossless = sin pérdida; MP3, FLAC, Ogg Vorbis, Opus, WMA, AAC, M4A: nombres de formato, sin traducir</translatorcomment>
        <translation>Convertir a:</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Elegir</translation>
    </message>
    <message>
        <source>Open Output Folder</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>Abrir carpeta de salida</translation>
    </message>
    <message>
        <source>Output Directory:</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>Carpeta de salida:</translation>
    </message>
    <message>
        <source>How many files are converted at once</source>
        <translation>Cuántos archivos se convierten a la vez</translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation>Sobrescribir</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Omitir</translation>
    </message>
    <message>
        <source>Numbered name</source>
        <translation>Nombre numerado</translation>
    </message>
    <message>
        <source>Keep folder tree</source>
        <translation>Mantener árbol de carpetas</translation>
    </message>
    <message>
        <source>Files from an added folder keep their subfolders under the output folder</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>Los archivos de una carpeta añadida conservan sus subcarpetas dentro de la carpeta de salida</translation>
    </message>
    <message>
        <source>Carry tags</source>
        <translatorcomment>Glosario: tags = etiquetas</translatorcomment>
        <translation>Conservar etiquetas</translation>
    </message>
    <message>
        <source>Copy each source&apos;s tags and pictures to its output</source>
        <translatorcomment>Glosario: tags = etiquetas; output = (archivo de) salida; source = archivo de origen</translatorcomment>
        <translation>Copiar las etiquetas e imágenes de cada archivo de origen a su archivo de salida</translation>
    </message>
    <message>
        <source>Read back outputs</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>Verificar salidas</translation>
    </message>
    <message>
        <source>Decode each finished output before it is put in place, so a damaged file never replaces anything</source>
        <translatorcomment>Glosario: output = (archivo de) salida; decode = decodificar</translatorcomment>
        <translation>Decodificar cada archivo de salida terminado antes de ponerlo en su sitio, para que un archivo dañado nunca reemplace nada</translation>
    </message>
    <message>
        <source>Parallel jobs:</source>
        <translation>Tareas en paralelo:</translation>
    </message>
    <message>
        <source>Existing outputs:</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>Salidas existentes:</translation>
    </message>
    <message>
        <source>Portable names</source>
        <translation>Nombres portables</translation>
    </message>
    <message>
        <source>Names that FAT, exFAT and NTFS drives take: no \ : * ? &quot; &lt; &gt; |, no reserved names</source>
        <translation>Nombres que aceptan las unidades FAT, exFAT y NTFS: sin \ : * ? &quot; &lt; &gt; |, sin nombres reservados</translation>
    </message>
    <message>
        <source>Split disc images by cue sheet</source>
        <translatorcomment>Glosario: cue sheet = hoja CUE; disc image = imagen de disco</translatorcomment>
        <translation>Dividir imágenes de disco según la hoja CUE</translation>
    </message>
    <message>
        <source>Convert a disc image with a cue sheet into its tracks</source>
        <translatorcomment>Glosario: cue sheet = hoja CUE; disc image = imagen de disco; track = pista</translatorcomment>
        <translation>Convertir una imagen de disco con hoja CUE en sus pistas</translation>
    </message>
    <message>
        <source>File names:</source>
        <translation>Nombres de archivo:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Sources above this sample rate (Hz) are brought down to it; the others keep theirs</source>
        <translatorcomment>Glosario: sample rate = frecuencia de muestreo; source = archivo de origen</translatorcomment>
        <translation>Los archivos de origen por encima de esta frecuencia de muestreo (Hz) se reducen a ella; los demás conservan la suya</translation>
    </message>
    <message>
        <source>Mirror into the output folder</source>
        <translatorcomment>Glosario: output = (archivo de) salida; mirror = espejo / reflejar</translatorcomment>
        <translation>Reflejar en la carpeta de salida</translation>
    </message>
    <message>
        <source>Converts only what changed since the last mirrored run, and removes the outputs it wrote for sources that are gone; asks before removing anything</source>
        <translatorcomment>Glosario: output = (archivo de) salida; source = archivo de origen; mirror = espejo / reflejar</translatorcomment>
        <translation>Convierte solo lo que cambió desde la última ejecución en espejo y elimina las salidas que escribió para archivos de origen que ya no existen; pregunta antes de eliminar nada</translation>
    </message>
    <message>
        <source>Copy as is:</source>
        <translation>Copiar tal cual:</translation>
    </message>
    <message>
        <source>Max. rate:</source>
        <translation>Frec. máx.:</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Track</source>
        <translatorcomment>Glosario: track = pista</translatorcomment>
        <translation>Pista</translation>
    </message>
    <message>
        <source>Album</source>
        <translation>Álbum</translation>
    </message>
    <message>
        <source>Normalize to:</source>
        <translatorcomment>Glosario: normalize = normalizar</translatorcomment>
        <translation>Normalizar a:</translation>
    </message>
    <message>
        <source>ReplayGain:</source>
        <translatorcomment>Glosario: ReplayGain = ReplayGain (sin traducir)</translatorcomment>
        <translation>ReplayGain:</translation>
    </message>
    <message>
        <source>Delete Selected From List</source>
        <translation>Quitar la selección de la lista</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Seleccionar todo</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Añadir archivos</translation>
    </message>
    <message>
        <source>Add folder</source>
        <translation>Añadir carpeta</translation>
    </message>
    <message>
        <source>Clear list</source>
        <translation>Vaciar lista</translation>
    </message>
    <message>
        <source>Output format</source>
        <translatorcomment>Glosario: output = (archivo de) salida; lossless = sin pérdida; MP3, FLAC, Ogg Vorbis, Opus, WMA, AAC, M4A: nombres de formato, sin traducir</translatorcomment>
        <translation>Formato de salida</translation>
    </message>
    <message>
        <source>Bitrate in kilobits per second</source>
        <translatorcomment>Glosario: bitrate = tasa de bits</translatorcomment>
        <translation>Tasa de bits en kilobits por segundo</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>Carpeta de salida</translation>
    </message>
    <message>
        <source>Select output folder</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>Elegir carpeta de salida</translation>
    </message>
    <message>
        <source>Open output folder</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>Abrir carpeta de salida</translation>
    </message>
    <message>
        <source>Parallel jobs</source>
        <translation>Tareas en paralelo</translation>
    </message>
    <message>
        <source>Existing outputs</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>Salidas existentes</translation>
    </message>
    <message>
        <source>File names</source>
        <translation>Nombres de archivo</translation>
    </message>
    <message>
        <source>Copy as is</source>
        <translation>Copiar tal cual</translation>
    </message>
    <message>
        <source>Maximum sample rate</source>
        <translatorcomment>Glosario: sample rate = frecuencia de muestreo</translatorcomment>
        <translation>Frecuencia de muestreo máxima</translation>
    </message>
    <message>
        <source>ReplayGain</source>
        <translatorcomment>Glosario: ReplayGain = ReplayGain (sin traducir)</translatorcomment>
        <translation>ReplayGain</translation>
    </message>
    <message>
        <source>Normalize</source>
        <translatorcomment>Glosario: normalize = normalizar</translatorcomment>
        <translation>Normalizar</translation>
    </message>
    <message>
        <source>Normalize to, in LUFS</source>
        <translatorcomment>Glosario: normalize = normalizar; LUFS = LUFS/LU/dBTP/dB: unidades, sin traducir</translatorcomment>
        <translation>Normalizar a, en LUFS</translation>
    </message>
    <message>
        <source>Files to convert</source>
        <translation>Archivos para convertir</translation>
    </message>
    <message>
        <source>Delete selected from list</source>
        <translation>Quitar la selección de la lista</translation>
    </message>
    <message>
        <source>Batch progress</source>
        <translatorcomment>Glosario: batch = lote</translatorcomment>
        <translation>Progreso del lote</translation>
    </message>
    <message>
        <source>Choose audio files to add to the list</source>
        <translation>Elegir archivos de audio para añadir a la lista</translation>
    </message>
    <message>
        <source>Add every audio file below a folder</source>
        <translation>Añadir todos los archivos de audio de una carpeta y sus subcarpetas</translation>
    </message>
    <message>
        <source>Remove every file from the list</source>
        <translation>Quitar todos los archivos de la lista</translation>
    </message>
    <message>
        <source>The format the files are converted to</source>
        <translation>El formato al que se convierten los archivos</translation>
    </message>
    <message>
        <source>The bitrate, quality or level of the output format</source>
        <translatorcomment>Glosario: bitrate = tasa de bits; output = (archivo de) salida</translatorcomment>
        <translation>La tasa de bits, la calidad o el nivel del formato de salida</translation>
    </message>
    <message>
        <source>Start converting the listed files</source>
        <translation>Empezar a convertir los archivos de la lista</translation>
    </message>
    <message>
        <source>How much of the batch is done</source>
        <translatorcomment>Glosario: batch = lote</translatorcomment>
        <translation>Cuánto del lote está hecho</translation>
    </message>
    <message>
        <source>The folder the converted files are written to</source>
        <translation>La carpeta en la que se escriben los archivos convertidos</translation>
    </message>
    <message>
        <source>Choose the output folder</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>Elegir la carpeta de salida</translation>
    </message>
    <message>
        <source>Show the last batch&apos;s output folder</source>
        <translatorcomment>Glosario: output = (archivo de) salida; batch = lote</translatorcomment>
        <translation>Mostrar la carpeta de salida del último lote</translation>
    </message>
    <message>
        <source>What to do when an output file already exists</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>Qué hacer cuando un archivo de salida ya existe</translation>
    </message>
    <message>
        <source>One row per file: its name, folder, output name and status</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>Una fila por archivo: su nombre, carpeta, nombre de salida y estado</translation>
    </message>
    <message>
        <source>Remove the selected files from the list</source>
        <translation>Quitar de la lista los archivos seleccionados</translation>
    </message>
    <message>
        <source>Clear file names</source>
        <translation>Borrar nombres de archivo</translation>
    </message>
    <message>
        <source>Empty the file names field</source>
        <translation>Vaciar el campo «Nombres de archivo»</translation>
    </message>
    <message>
        <source>What the program is doing</source>
        <translation>Lo que está haciendo el programa</translation>
    </message>
    <message>
        <source>Converting %1%</source>
        <translation>Convirtiendo %1 %</translation>
    </message>
    <message>
        <source>Skipped: %1</source>
        <translation>Omitido: %1</translation>
    </message>
    <message>
        <source>Unchanged</source>
        <translation>Sin cambios</translation>
    </message>
    <message>
        <source>Not converted</source>
        <translation>No convertido</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; is not a full path: type one that starts with / or choose one with Select</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>La carpeta de salida «%1» no es una ruta completa: escriba una que empiece por / o elija una con «Elegir»</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; is a file, not a folder</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>La carpeta de salida «%1» es un archivo, no una carpeta</translation>
    </message>
    <message>
        <source>silent</source>
        <translation>silencio</translation>
    </message>
    <message>
        <source>%1, range %2 LU, true peak %3 dBTP</source>
        <translatorcomment>Glosario: true peak = pico real (true peak)</translatorcomment>
        <translation>%1, rango %2 LU, pico real %3 dBTP</translation>
    </message>
    <message>
        <source>gain applied: %1%2 dB</source>
        <translatorcomment>Glosario: gain = ganancia</translatorcomment>
        <translation>ganancia aplicada: %1%2 dB</translation>
    </message>
    <message>
        <source>(limited by the peak)</source>
        <translation>(limitada por el pico)</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>En espera</translation>
    </message>
    <message>
        <source>Stopped: %1 of %2 files converted</source>
        <translation>Detenido: %1 de %2 archivos convertidos</translation>
    </message>
    <message>
        <source>1 output removed</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>1 salida eliminada</translation>
    </message>
    <message>
        <source>%1 outputs removed</source>
        <translatorcomment>Glosario: output = (archivo de) salida</translatorcomment>
        <translation>%1 salidas eliminadas</translation>
    </message>
    <message>
        <source>(no log: %1)</source>
        <translation>(sin registro: %1)</translation>
    </message>
    <message>
        <source>Tunevert: batch stopped</source>
        <translatorcomment>Glosario: batch = lote; Tunevert, Quorvel Software: nombres, sin traducir</translatorcomment>
        <translation>Tunevert: lote detenido</translation>
    </message>
    <message>
        <source>Tunevert: batch finished</source>
        <translatorcomment>Glosario: batch = lote; Tunevert, Quorvel Software: nombres, sin traducir</translatorcomment>
        <translation>Tunevert: lote terminado</translation>
    </message>
    <message>
        <source>%1 converted, %2 failed, %3 skipped</source>
        <translation>%1 convertidos, %2 con error, %3 omitidos</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Error: %1</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Copiado</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
    <message>
        <source>Copied as %1</source>
        <translation>Copiado como %1</translation>
    </message>
    <message>
        <source>Done as %1</source>
        <translation>Hecho como %1</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a format Tunevert reads; these are: %2</source>
        <translatorcomment>Glosario: Tunevert, Quorvel Software: nombres, sin traducir</translatorcomment>
        <translation>«%1» no es un formato que Tunevert lea; estos son: %2</translation>
    </message>
    <message>
        <source>%1 to convert, %2 to copy, %3 unchanged, %4 to remove</source>
        <translation>%1 para convertir, %2 para copiar, %3 sin cambios, %4 para eliminar</translation>
    </message>
    <message>
        <source>, %1 skipped</source>
        <translation>, %1 omitidos</translation>
    </message>
    <message>
        <source>Removed from %1:</source>
        <translation>Se eliminan de %1:</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <translation>… y %1 más</translation>
    </message>
    <message>
        <source>Stop the running batch</source>
        <translatorcomment>Glosario: batch = lote</translatorcomment>
        <translation>Detener el lote en curso</translation>
    </message>
    <message>
        <source>A conversion is running. Stop it and quit?</source>
        <translation>Hay una conversión en curso. ¿Detenerla y salir?</translation>
    </message>
    <message>
        <source>Tunevert is updated through the system&apos;s package manager.</source>
        <translatorcomment>Glosario: Tunevert, Quorvel Software: nombres, sin traducir</translatorcomment>
        <translation>Tunevert se actualiza mediante el gestor de paquetes del sistema.</translation>
    </message>
    <message>
        <source>The update did not succeed: %1</source>
        <translation>La actualización no se completó: %1</translation>
    </message>
    <message>
        <source>You are using the current version</source>
        <translation>Está usando la versión actual</translation>
    </message>
    <message>
        <source>Downloading..</source>
        <translation>Descargando…</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translatorcomment>Glosario: Quality = calidad (nivel de calidad Vorbis)</translatorcomment>
        <translation>Calidad:</translation>
    </message>
    <message>
        <source>Level:</source>
        <translatorcomment>Glosario: Level = nivel (de compresión FLAC)</translatorcomment>
        <translation>Nivel:</translation>
    </message>
    <message>
        <source>Mp3 Files</source>
        <translation>Archivos MP3</translation>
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
        <translatorcomment>Glosario: cue sheet = hoja CUE</translatorcomment>
        <translation>Hojas CUE</translation>
    </message>
    <message>
        <source>All Supported Formats (%1)</source>
        <translation>Todos los formatos compatibles (%1)</translation>
    </message>
</context>
<context>
    <name>TWuBrowser</name>
    <message>
        <source>The server answered %1.</source>
        <translation>El servidor respondió %1.</translation>
    </message>
    <message>
        <source>The page %1 could not be shown: %2</source>
        <translation>No se pudo mostrar la página %1: %2</translation>
    </message>
</context>
<context>
    <name>TfrmUpdate</name>
    <message>
        <source>Update Available</source>
        <translation>Actualización disponible</translation>
    </message>
    <message>
        <source>Not Now</source>
        <translation>Ahora no</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Actualizar</translation>
    </message>
</context>
<context>
    <name>Tfrm_ShowInfoUpdate</name>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;Aceptar</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>C&amp;heck for updates in the future</source>
        <translation>&amp;Buscar actualizaciones en el futuro</translation>
    </message>
</context>
<context>
    <name>tunevert-cli</name>
    <message>
        <source>%1 takes a bitrate from %2 to %3</source>
        <translation>%1 admite una tasa de bits de %2 a %3</translation>
    </message>
    <message>
        <source>%1 takes a level from %2 to %3</source>
        <translation>%1 admite un nivel de %2 a %3</translation>
    </message>
    <message>
        <source>%1 takes a quality from %2 to %3</source>
        <translation>%1 admite una calidad de %2 a %3</translation>
    </message>
    <message>
        <source>unsupported bitrate &apos;%1&apos; for %2</source>
        <translation>tasa de bits &apos;%1&apos; no admitida para %2</translation>
    </message>
    <message>
        <source>%1 applies to %2 only</source>
        <translation>%1 solo se aplica a %2</translation>
    </message>
    <message>
        <source> and </source>
        <translation> y </translation>
    </message>
    <message>
        <source>--log needs a file</source>
        <translation>--log necesita un archivo</translation>
    </message>
    <message>
        <source>--replaygain takes track or album</source>
        <translation>--replaygain admite track o album</translation>
    </message>
    <message>
        <source>--normalize takes a loudness in LUFS from -50 to 0, such as -18</source>
        <translation>--normalize admite una sonoridad en LUFS de -50 a 0, como -18</translation>
    </message>
    <message>
        <source>--name needs a template</source>
        <translation>--name necesita una plantilla</translation>
    </message>
    <message>
        <source>--copy takes formats this program reads, such as mp3,ogg</source>
        <translation>--copy admite formatos que este programa lee, como mp3,ogg</translation>
    </message>
    <message>
        <source>--copy takes formats this program reads, such as mp3,ogg; not &apos;%1&apos;</source>
        <translation>--copy admite formatos que este programa lee, como mp3,ogg; no &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--max-rate takes a sample rate from 8000 to 192000 Hz</source>
        <translation>--max-rate admite una frecuencia de muestreo de 8000 a 192000 Hz</translation>
    </message>
    <message>
        <source>--max-bits takes 16 or 24</source>
        <translation>--max-bits admite 16 o 24</translation>
    </message>
    <message>
        <source>--cover-max takes a number of pixels from 16 to 65535</source>
        <translation>--cover-max admite un número de píxeles de 16 a 65535</translation>
    </message>
    <message>
        <source>--shard takes K/N, K from 1 to N, such as 2/4</source>
        <translation>--shard admite K/N, K de 1 a N, como 2/4</translation>
    </message>
    <message>
        <source>-f needs a format</source>
        <translation>-f necesita un formato</translation>
    </message>
    <message>
        <source>unknown format &apos;%1&apos;</source>
        <translation>formato desconocido &apos;%1&apos;</translation>
    </message>
    <message>
        <source>-b needs a bitrate</source>
        <translation>-b necesita una tasa de bits</translation>
    </message>
    <message>
        <source>--rate takes a sample rate from 8000 to 192000 Hz</source>
        <translation>--rate admite una frecuencia de muestreo de 8000 a 192000 Hz</translation>
    </message>
    <message>
        <source>--channels takes 1 or 2</source>
        <translation>--channels admite 1 o 2</translation>
    </message>
    <message>
        <source>--bits takes 16 or 24</source>
        <translation>--bits admite 16 o 24</translation>
    </message>
    <message>
        <source>-o needs a folder</source>
        <translation>-o necesita una carpeta</translation>
    </message>
    <message>
        <source>-j needs a number of files</source>
        <translation>-j necesita un número de archivos</translation>
    </message>
    <message>
        <source>-j takes a number from 1 to 256, not &apos;%1&apos;</source>
        <translation>-j admite un número de 1 a 256, no &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--existing needs overwrite, skip or rename</source>
        <translation>--existing necesita overwrite, skip o rename</translation>
    </message>
    <message>
        <source>--existing takes overwrite, skip or rename, not &apos;%1&apos;</source>
        <translation>--existing admite overwrite, skip o rename, no &apos;%1&apos;</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>opción desconocida &apos;%1&apos;</translation>
    </message>
    <message>
        <source>no files given</source>
        <translation>no se indicó ningún archivo</translation>
    </message>
    <message>
        <source>--mirror needs the output folder given with -o</source>
        <translation>--mirror necesita la carpeta de salida indicada con -o</translation>
    </message>
    <message>
        <source>--rate and --max-rate exclude each other</source>
        <translation>--rate y --max-rate se excluyen</translation>
    </message>
    <message>
        <source>--bits and --max-bits exclude each other</source>
        <translation>--bits y --max-bits se excluyen</translation>
    </message>
    <message>
        <source>%1 converted, %2 copied, %3 unchanged, %4 removed, %5 failed, %6 skipped in %7</source>
        <translation>%1 convertidos, %2 copiados, %3 sin cambios, %4 eliminados, %5 fallidos, %6 omitidos en %7</translation>
    </message>
    <message>
        <source>%1 converted, %2 unchanged, %3 removed, %4 failed, %5 skipped in %6</source>
        <translation>%1 convertidos, %2 sin cambios, %3 eliminados, %4 fallidos, %5 omitidos en %6</translation>
    </message>
    <message>
        <source>%1 converted, %2 copied, %3 failed, %4 skipped in %5</source>
        <translation>%1 convertidos, %2 copiados, %3 fallidos, %4 omitidos en %5</translation>
    </message>
    <message>
        <source>%1 converted, %2 failed, %3 skipped in %4</source>
        <translation>%1 convertidos, %2 fallidos, %3 omitidos en %4</translation>
    </message>
    <message>
        <source>dry run: %1 to convert, %2 to copy, %3 to remove, %4 unchanged, %5 skipped</source>
        <translation>simulación: %1 por convertir, %2 por copiar, %3 por eliminar, %4 sin cambios, %5 omitidos</translation>
    </message>
    <message>
        <source>no supported audio files in the folders given</source>
        <translation>no hay archivos de audio admitidos en las carpetas indicadas</translation>
    </message>
    <message>
        <source>numbered: %1 is taken</source>
        <translation>numerado: %1 ya existe</translation>
    </message>
    <message>
        <source>warning: %1</source>
        <translation>aviso: %1</translation>
    </message>
    <message>
        <source>interrupted; %1 of %2 files converted, no partial file left</source>
        <translation>interrumpido; %1 de %2 archivos convertidos, sin dejar archivos a medias</translation>
    </message>
    <message>
        <source>standard output closed; %1 of %2 files converted, no partial file left</source>
        <translation>salida estándar cerrada; %1 de %2 archivos convertidos, sin dejar archivos a medias</translation>
    </message>
    <message>
        <source> or </source>
        <translation> o </translation>
    </message>
    <message>
        <source>output format: %1 (default mp3)</source>
        <translation>formato de salida: %1 (predeterminado mp3)</translation>
    </message>
    <message>
        <source>; %1 uses %2 unless -b is given</source>
        <translation>; %1 usa %2 salvo que se indique -b</translation>
    </message>
    <message>
        <source>bitrate for %1: %2 (default %3)</source>
        <translation>tasa de bits para %1: %2 (predeterminada %3)</translation>
    </message>
    <message>
        <source>; for %1: %2 (default %3)</source>
        <translation>; para %1: %2 (predeterminada %3)</translation>
    </message>
    <message>
        <source>resample to HZ (8000 to 192000; default: the source&apos;s rate)</source>
        <translation>remuestrear a HZ (8000 a 192000; predeterminada: la frecuencia del archivo de origen)</translation>
    </message>
    <message>
        <source>1 mixes down to mono, 2 to stereo (default: the source&apos;s)</source>
        <translation>1 mezcla a mono, 2 a estéreo (predeterminado: como el archivo de origen)</translation>
    </message>
    <message>
        <source>16 or 24 bits for %1 (default: the source&apos;s; fewer dither)</source>
        <translation>16 o 24 bits para %1 (predeterminado: como el archivo de origen; menos con dithering)</translation>
    </message>
    <message>
        <source>when an output file exists: overwrite (default), skip, or rename
(write &quot;name (2).ext&quot;)</source>
        <translation>cuando un archivo de salida existe: overwrite (sobrescribir, predeterminado),
skip (omitir) o rename (escribir &quot;name (2).ext&quot;)</translation>
    </message>
    <message>
        <source>leave a file alone when its output exists and is newer than it</source>
        <translation>dejar un archivo si su archivo de salida existe y es más reciente</translation>
    </message>
    <message>
        <source>recreate each file&apos;s folder, relative to the FOLDER it was found
under, below the output folder</source>
        <translation>recrear la carpeta de cada archivo, relativa a la FOLDER
donde se encontró, bajo la carpeta de salida</translation>
    </message>
    <message>
        <source>do not carry the sources&apos; tags and pictures into the outputs</source>
        <translation>no llevar las etiquetas e imágenes de los archivos de origen a los de salida</translation>
    </message>
    <message>
        <source>convert disc images whole, ignoring their cue sheets</source>
        <translation>convertir las imágenes de disco enteras, sin tener en cuenta sus hojas CUE</translation>
    </message>
    <message>
        <source>name outputs from their tags, &apos;/&apos; making folders, for example
&quot;{albumartist|artist}/{album}/{track:02} {title}&quot;; fields: artist,
albumartist, album, title, track, tracktotal, disc, disctotal,
year, genre, composer, source, folder; {a|b|Text} takes the first
that is set; {track:02} pads with zeros</source>
        <translation>nombrar los archivos de salida según sus etiquetas, &apos;/&apos; crea
carpetas, por ejemplo &quot;{albumartist|artist}/{album}/{track:02}
{title}&quot;; campos: artist, albumartist, album, title, track, tracktotal,
disc, disctotal, year, genre, composer, source, folder; {a|b|Text}
toma el primero que tenga valor; {track:02} rellena con ceros</translation>
    </message>
    <message>
        <source>make names that FAT, exFAT and NTFS drives take</source>
        <translation>crear nombres que acepten las unidades FAT, exFAT y NTFS</translation>
    </message>
    <message>
        <source>copy sources already in one of these formats as they are, for
example mp3,ogg,opus,m4a</source>
        <translation>copiar tal cual los archivos de origen que ya están en
uno de estos formatos, por ejemplo mp3,ogg,opus,m4a</translation>
    </message>
    <message>
        <source>resample only sources above HZ, to HZ</source>
        <translation>remuestrear a HZ solo los archivos de origen por encima de HZ</translation>
    </message>
    <message>
        <source>reduce only sources above N bits (16 or 24), to N</source>
        <translation>reducir a N solo los archivos de origen por encima de N bits (16 o 24)</translation>
    </message>
    <message>
        <source>scale embedded pictures larger than PX pixels down to PX (JPEG)</source>
        <translation>reducir a PX las imágenes incrustadas de más de PX píxeles (JPEG)</translation>
    </message>
    <message>
        <source>keep the output folder (-o) in step with the sources: convert what
is new or changed, remove outputs whose source is gone (only files
written by earlier mirror runs, recorded in the folder)</source>
        <translation>reflejar los archivos de origen en la carpeta de salida (-o): convertir lo nuevo
o cambiado, eliminar los archivos de salida cuyo origen ya no existe (solo
los escritos por ejecuciones espejo anteriores, registrados en la carpeta)</translation>
    </message>
    <message>
        <source>list what would be converted, copied, removed and left, and stop</source>
        <translation>listar lo que se convertiría, copiaría, eliminaría y dejaría, y parar</translation>
    </message>
    <message>
        <source>write an .m3u8 playlist in each output folder</source>
        <translation>escribir una lista de reproducción .m3u8 en cada carpeta de salida</translation>
    </message>
    <message>
        <source>convert only the K-th of N slices of the batch (K from 1 to N), for
several processes or machines sharing the work</source>
        <translation>convertir solo la K-ésima de N partes del lote (K de 1 a N),
para repartir el trabajo entre varios procesos o máquinas</translation>
    </message>
    <message>
        <source>put outputs in place without reading them back first</source>
        <translation>colocar los archivos de salida sin releerlos antes</translation>
    </message>
    <message>
        <source>write the batch&apos;s log to FILE as well as to
~/.local/state/tunevert/logs/, which keeps the last 20</source>
        <translation>escribir el registro del lote en FILE además de en ~/.local/state/tunevert/logs/,
que guarda los 20 últimos</translation>
    </message>
    <message>
        <source>measure each output&apos;s loudness and write ReplayGain tags (R128
gains for Opus); album also writes each album&apos;s values: the files
sharing album and album artist tags, or one folder without them</source>
        <translation>medir la sonoridad de cada archivo de salida y escribir etiquetas ReplayGain (ganancias
R128 para Opus); album escribe también los valores de cada álbum: los archivos
que comparten las etiquetas de álbum y artista del álbum, o una carpeta sin ellas</translation>
    </message>
    <message>
        <source>bring each output (each album, with --replaygain album) to LUFS,
such as -18, never past a true peak of -1 dBTP: Opus in its
header, other formats in their samples</source>
        <translation>llevar cada archivo de salida (cada álbum, con --replaygain album)
a LUFS, como -18, sin pasar nunca de un pico real de -1
dBTP: Opus en su cabecera, los demás formatos en sus muestras</translation>
    </message>
    <message>
        <source>convert nothing: print each FILE&apos;s loudness (EBU R128), its range
and true peak, and with several files the album&apos;s</source>
        <translation>no convertir nada: mostrar la sonoridad (EBU R128), su rango y
el pico real de cada FILE, y con varios archivos los del álbum</translation>
    </message>
    <message>
        <source>print only failures</source>
        <translation>mostrar solo los fallos</translation>
    </message>
    <message>
        <source>show this text</source>
        <translation>mostrar este texto</translation>
    </message>
    <message>
        <source>show the version</source>
        <translation>mostrar la versión</translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>Uso:</translation>
    </message>
    <message>
        <source>Converts each FILE (%1), and every such file below each FOLDER, several at once. A disc image with a cue sheet (a .cue FILE, one beside the image with its name, or one inside it) converts into its tracks, named &quot;NN Title&quot;.</source>
        <translation>Convierte cada FILE (%1), y cada archivo así bajo cada FOLDER, varios a la vez. Una imagen de disco con hoja CUE (un FILE .cue, uno junto a la imagen con su nombre, o uno dentro de ella) se convierte en sus pistas, llamadas &quot;NN Title&quot;.</translation>
    </message>
    <message>
        <source>output folder, created when missing (default: the current folder)</source>
        <translation>carpeta de salida, se crea si falta (predeterminada: la carpeta actual)</translation>
    </message>
    <message>
        <source>convert N files at once (default: the number of cores, here %1)</source>
        <translation>convertir N archivos a la vez (predeterminado: el número de núcleos, aquí %1)</translation>
    </message>
    <message>
        <source>Two sources with the same name never write one output: the later one gets a numbered
name. Failures go to standard error.</source>
        <translation>Dos archivos de origen con el mismo nombre nunca escriben la misma salida: el posterior
recibe un nombre numerado. Los fallos van a la salida de error estándar.</translation>
    </message>
    <message>
        <source>Exit status: 0 when every file converted or was skipped, 1 when any failed, 2 for usage
errors, 130 (Ctrl+C), 143 (SIGTERM, or standard output closed) or 129 (SIGHUP) when
interrupted; an interrupted batch keeps the files it finished and leaves no partial
file. A second signal ends it at once.</source>
        <translation>Estado de salida: 0 si cada archivo se convirtió u omitió, 1 si alguno falló, 2
por errores de uso, 130 (Ctrl+C), 143 (SIGTERM, o salida estándar cerrada) o 129
(SIGHUP) si se interrumpe; un lote interrumpido conserva los archivos terminados
y no deja ningún archivo a medias. Una segunda señal lo termina al instante.</translation>
    </message>
</context>
</TS>
