#pragma once

// Everything a program needs to talk to the service.
#include <corvane/Auth.h>
#include <corvane/Backup.h>
#include <corvane/Cp1252.h>
#include <corvane/Flickr.h>
#include <corvane/FolderUpload.h>
#include <corvane/FlickrXml.h>
#include <corvane/Groups.h>
#include <corvane/MD5.h>
#include <corvane/Methods.h>
#include <corvane/MsMultiPartFormData.h>
#include <corvane/OAuth.h>
#include <corvane/PageWalker.h>
#include <corvane/People.h>
#include <corvane/Photos.h>
#include <corvane/Photosets.h>
#include <corvane/Retry.h>
#include <corvane/Tags.h>
#include <corvane/TextMode.h>
#include <corvane/Tree.h>
