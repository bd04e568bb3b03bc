// The installation procedure: the run that puts the product on the machine
// (InstallationProcedure.cpp), and the contract of the Installer functions
// that make it up. The file copy's state is FileCopyState (FileSets.h);
// nothing is declared here.
//
// Installer::InstallStep: the action steps after the copy, in order; a failed
// step sets its bit (1 << step) in the procedure's failure bits.
//
// Installer::install: the installation: previous installations removed (once
// per process), the temporary action log and backup file made, every selected
// file copied out of the payload, the action steps run, the cleanup log
// updated, the summary reported, and the action log and backup file put where
// the script keeps them. 0 when every file and step succeeded; -1 otherwise,
// also when no temporary file or action log can be had (nothing is installed
// then) and when the action log cannot be put in place (the temporary files
// are kept and named in the log).
//
// A file whose backup failed is not overwritten, and a file whose FILE record
// cannot be written is not installed: either counts as failed. The backup's
// checksum is taken over the content as written (after ExpandVarsInFile), so
// that the restore recognises the file.
//
// Installer::prepareContent: starts unpacking the files' contents on other
// threads ahead of the copy (for a run whose copy follows soon: the memory
// ahead is bounded, as in the copy). Nothing touches the machine; the copy
// takes what was unpacked when its records are still the ones it was started
// for, and starts afresh otherwise.
//
// Installer::setContentReadAhead: an installation whose copy follows its
// start (unattended): the contents are unpacked ahead (prepareContent) as
// soon as the script's file records are read.
//
// Installer::uninstallPreviousOnce, copyFiles, runInstallSteps,
// reportInstallOutcome: the steps of install: the removal of a previous
// installation (once per run), the copy of every file (1 when one failed),
// the action steps (the bit 1 << step of each that failed), and the outcome
// in the log, the InstallError control variable and the error list.
//
// Installer::createDestinationFolders: before the copy: every destination
// folder of the files to install is made (DIR records for the levels made). A
// folder that cannot be made (a drive that does not exist, a file in its
// path, a place where nothing can be made), or one whose DIR record cannot be
// written (it is removed again at once), is named in the log, on the front
// end and in the error list ("FAILED to create the folder ..."): false then.
//
// Installer::runInstallStep: one action step: the step's non-zero result is
// its failure.
//
// Installer::installOneFile: the per-file steps of record index; false when
// the file failed.
//
// Installer::fileContent: the content of record index with its catalogue
// digest: from the copy's pipeline while it runs (unpacked ahead on other
// threads), else unpacked here; the result is decompressAlias's either way.
//
// Installer::contentPipelineSizes: the catalogue size of each record that the
// pipeline may unpack ahead (a destination and an alias, no condition of its
// own or of its file set, content listed); -1 for the others, which are
// unpacked when their turn comes.
//
// Installer::discardPreparedContent: ends the workers that unpack ahead and
// drops what they unpacked (run before the payload goes).
//
// Installer::placeInstallationFiles: moves the finished action log and backup
// file to their places (each replaced in one rename); 0, or -1 with the
// temporary files kept.
#pragma once
