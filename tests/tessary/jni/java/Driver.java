// The Java side of the bridge tests: runs a table of cases against the
// natives of the framework library and a seeded in-process service, prints
// one "FAIL <case>: <detail>" line per failed case and "N passed, M failed",
// and exits non-zero when a case failed.
//
//   java -Djava.library.path=DIR Driver cases CONFIG USER PASSWORD [HOST PORT]
//   java -Djava.library.path=DIR Driver start CONFIG SERVICE
//   java -Djava.library.path=DIR Driver load
//
// With HOST and PORT the cases run against that server through the client
// stub (CONFIG then names the CA that verifies it). "start" connects to SERVICE of CONFIG and prints "connected" or the
// exception's message; "load" only loads the library and prints "loaded" or
// the message of the exception the load raised.

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

public class Driver
{
   interface Body
   {
      void run() throws Exception;
   }

   static final class Case
   {
      final String name;
      final Body body;

      Case(String name, Body body)
      {
         this.name = name;
         this.body = body;
      }
   }

   static final class Failure extends Exception
   {
      private static final long serialVersionUID = 1L;

      Failure(String message)
      {
         super(message);
      }
   }

   static void check(boolean condition, String what) throws Failure
   {
      if (!condition)
         throw new Failure(what);
   }

   static void checkEq(Object expected, Object actual, String what) throws Failure
   {
      if (expected == null ? actual != null : !expected.equals(actual))
         throw new Failure(what + ": expected <" + expected + "> got <" + actual + ">");
   }

   /** The IException `body` raises; a failure when it raises none. */
   static icommon.IException thrown(Body body) throws Exception
   {
      try {
         body.run();
      } catch (icommon.IException e) {
         return e;
      }
      throw new Failure("no IException raised");
   }

   /** A request object that records its progress calls. */
   static final class RecordingTask extends itessary.IServerTask
   {
      final List<String> events = new ArrayList<>();

      @Override
      public void startProgress(long total)
      {
         events.add("start");
      }

      @Override
      public void progressChanged(long current)
      {
         events.add("changed " + current);
      }

      @Override
      public void endProgress()
      {
         events.add("end");
      }
   }

   /** A Java node-view model that records its events. */
   static final class RecordingModel extends ipallwick.INodeViewTable
   {
      final List<String> events = new ArrayList<>();

      static String nodeOf(itessary.INodeView view)
      {
         itessary.INode node = view.node();
         if (node instanceof def.Folder)
            return ((def.Folder) node).getName();
         return node == null ? "null" : node.getClass().getName();
      }

      @Override
      public void rowsInsertedEvent(itessary.INodeView parent, int first, int last)
      {
         events.add("rowsInserted " + nodeOf(parent) + " " + first + " " + last);
      }

      @Override
      public void rowsAboutToBeRemovedEvent(itessary.INodeView parent, int first, int last)
      {
         events.add("rowsAboutToBeRemoved " + nodeOf(parent) + " " + first + " " + last);
      }

      @Override
      public void dataChangedEvent(itessary.INodeView view)
      {
         events.add("dataChanged " + nodeOf(view));
      }

      @Override
      public void rootNodeDeletedEvent(itessary.INodeView view)
      {
         events.add("rootNodeDeleted");
      }
   }

   static String config;
   static String host;
   static int port;
   static String user;
   static String password;
   static final String SERVICE = "VelkarisTQ";

   static itessary.IApplication application;
   static itessary.IServiceCtx ctx;
   static itessary.IServerTask task;

   static itessary.ISession openSession(String who, String secret) throws Exception
   {
      itessary.ISession session = itessary.ISession.Create(ctx, who, secret);
      task.openSession(session, false);
      return session;
   }

   /** Reads every object of `scopeText` into a new collection of `typeId`. */
   static itessary.IClassObjectV readAll(itessary.ISession session, String scopeText, long typeId) throws Exception
   {
      itessary.IScope scope = itessary.IScope.Create(ctx, scopeText);
      itessary.IClassObjectV collection = itessary.IClassObjectV.Create(ctx, typeId);
      task.readNode(session, collection, scope);
      scope.close();
      return collection;
   }

   /**
    * A weak reference to a datum set on a new folder that is then closed;
    * with `replace` the datum is first replaced by a second one.
    */
   static java.lang.ref.WeakReference<Object> userDataOfClosedNode(boolean replace) throws Exception
   {
      def.Folder folder = def.Folder.Create(ctx);
      Object data = new StringBuilder("datum");
      folder.setUserData(data);
      java.lang.ref.WeakReference<Object> reference = new java.lang.ref.WeakReference<>(data);
      if (replace)
         folder.setUserData(new StringBuilder("second"));
      folder.close();
      return reference;
   }

   static List<Case> cases()
   {
      List<Case> cases = new ArrayList<>();

      // ---- values ------------------------------------------------------------
      cases.add(new Case("long, signed: 64-bit 5", () -> {
         try (itessary.IVariantEx v = new itessary.IVariantEx(5L, false)) {
            checkEq(icommon.IType.IV_INT64, v.type(), "type");
            checkEq(5L, v.toLong(), "value");
         }
      }));
      cases.add(new Case("long, unsigned: low 32 bits", () -> {
         try (itessary.IVariantEx v = new itessary.IVariantEx((1L << 32) + 1, true)) {
            checkEq(icommon.IType.IV_UINT, v.type(), "type");
            checkEq(1L, v.toLong(), "value");
         }
      }));
      cases.add(new Case("char a-umlaut: two bytes of text", () -> {
         try (itessary.IVariantEx v = new itessary.IVariantEx('\u00e4')) {
            checkEq(icommon.IType.IV_CHAR, v.type(), "type");
            checkEq("\u00e4", v.toString(), "text");
            checkEq(2, v.toString().getBytes(StandardCharsets.UTF_8).length, "UTF-8 bytes");
            checkEq('\u00e4', v.toChar(), "char");
         }
      }));
      cases.add(new Case("text outside Latin-1 crosses whole", () -> {
         String text = "G\u00fcnter \u20ac \ud83d\ude00";
         try (itessary.IVariantEx v = new itessary.IVariantEx(text)) {
            checkEq(icommon.IType.IV_STRING, v.type(), "type");
            checkEq(text, v.toString(), "text");
         }
      }));
      cases.add(new Case("null text and dates: empty values", () -> {
         try (itessary.IVariantEx s = new itessary.IVariantEx((String) null);
              itessary.IVariantEx d = new itessary.IVariantEx((icommon.IDate) null);
              itessary.IVariantEx t = new itessary.IVariantEx((icommon.ITime) null);
              itessary.IVariantEx dt = new itessary.IVariantEx((icommon.IDateTime) null)) {
            checkEq(icommon.IType.IV_STRING, s.type(), "null text type");
            checkEq("", s.toString(), "null text");
            check(d.isEmpty() && t.isEmpty() && dt.isEmpty(), "null dates give empty values");
         }
      }));
      cases.add(new Case("date round trip", () -> {
         try (icommon.IDate date = new icommon.IDate(2024, 2, 29);
              itessary.IVariantEx v = new itessary.IVariantEx(date);
              icommon.IDate back = v.toDate()) {
            checkEq(icommon.IType.IV_DATE, v.type(), "type");
            checkEq(2024 * 10000 + 229, back.year() * 10000 + back.month() * 100 + back.day(), "date");
         }
      }));
      cases.add(new Case("type constant with a number", () -> {
         try (itessary.IVariantEx v = new itessary.IVariantEx(icommon.IType.IV_INT, 42L);
              itessary.IVariantEx w = new itessary.IVariantEx(42)) {
            checkEq(icommon.IType.IV_INT, v.type(), "type");
            check(v.eq(w), "equal to the int 42");
            check(!v.lt(w) && v.ltEq(w), "ordering");
         }
      }));
      cases.add(new Case("null type constant: Unknown variant type", () -> {
         icommon.IException e = thrown(() -> new itessary.IVariantEx((icommon.IType) null));
         checkEq("Unknown variant type", e.getMessage(), "message");
         checkEq("tessary_jni", e.file(), "source");
      }));
      cases.add(new Case("value without handle: Object is null", () -> {
         itessary.IVariantEx v = new itessary.IVariantEx(1);
         v.close();
         icommon.IException e = thrown(() -> v.toString());
         checkEq(6, e.type(), "kind");
         checkEq("Object is null", e.getMessage(), "message");
         v.close(); // a second destroy finds no value
      }));
      cases.add(new Case("values never closed are freed by the cleaner while natives run", () -> {
         // Generated getters convert a value and drop it; the cleaner frees
         // those on its own thread while this one keeps calling natives, and
         // a closed value is never freed twice.
         long sum = 0;
         for (int i = 0; i < 200000; ++i) {
            sum += new itessary.IVariantEx(i).toInt();
            icommon.IVariant empty = new icommon.IVariant();
            if (i % 2 == 0)
               empty.close();
            if (i % 50000 == 0)
               System.gc();
         }
         System.gc();
         checkEq(199999L * 200000L / 2, sum, "sum of the values");
      }));
      cases.add(new Case("byte buffer shared by a value", () -> {
         byte[] bytes = {1, 2, 3, 0, -1};
         try (icommon.IByteBuffer buffer = new icommon.IByteBuffer(bytes);
              itessary.IVariantEx v = new itessary.IVariantEx(buffer);
              icommon.IByteBuffer back = v.toByteBuffer()) {
            check(java.util.Arrays.equals(bytes, back.data()), "bytes");
         }
      }));
      cases.add(new Case("conversions of a value that holds none: null", () -> {
         try (itessary.IVariantEx v = new itessary.IVariantEx(7)) {
            check(v.toByteBuffer() == null && v.toFileInfo() == null && v.toIObject() == null, "nulls");
         }
      }));

      // ---- application, sessions, objects ------------------------------------
      cases.add(new Case("getServiceCtx with a null application", () -> {
         icommon.IException e = thrown(() -> task.getServiceCtx(null, SERVICE));
         checkEq("application object is null", e.getMessage(), "message");
         checkEq("Java_itessary_IServerTask_getServiceCtx", e.function(), "function");
      }));
      cases.add(new Case("wrong password: the server's exception", () -> {
         itessary.ISession session = itessary.ISession.Create(ctx, user, password + "-wrong");
         icommon.IException e = thrown(() -> task.openSession(session, false));
         check(!e.getMessage().isEmpty(), "a message");
         check(!session.isOpen(), "session stays closed");
         System.out.println("wrong password: " + e.format());
         session.close();
      }));
      cases.add(new Case("end to end: save, commit, read back in a second session", () -> {
         itessary.ISession writer = openSession(user, password);
         def.Folder folder = def.Folder.Create(ctx);
         folder.setName("Java folder \u00e4");
         def.Image image = def.Image.Create(ctx);
         image.setWidth(640);
         image.setHeight(480);
         image.setDuration((1L << 40) + 3);
         RecordingTask recording = new RecordingTask();
         recording.saveNode(writer, folder);
         recording.saveNode(writer, image);
         recording.close();
         task.commitSession(writer);
         check(folder.id() > 0 && image.id() > 0, "stored ids: " + folder.id() + ", " + image.id());

         itessary.ISession reader = openSession(user, password);
         itessary.IClassObjectV folders = readAll(reader, "Folder", def.Folder.TYPE_ID);
         boolean foundFolder = false;
         for (long i = 0; i < folders.size(); ++i) {
            itessary.IClassObject o = folders.at(i);
            if (o.id() == folder.id()) {
               check(o instanceof def.Folder, "class of the folder: " + o.getClass().getName());
               checkEq("Java folder \u00e4", ((def.Folder) o).getName(), "folder name");
               foundFolder = true;
            }
         }
         check(foundFolder, "folder read back");

         // An Image read through a collection of its base class Media.
         itessary.IClassObjectV media = readAll(reader, "Media", def.Media.TYPE_ID);
         check(media instanceof def.MediaV, "collection class: " + media.getClass().getName());
         boolean foundImage = false;
         for (long i = 0; i < media.size(); ++i) {
            itessary.IClassObject o = media.at(i);
            if (o.id() == image.id()) {
               check(o instanceof def.Image, "class of the image: " + o.getClass().getName());
               def.Image read = (def.Image) o;
               checkEq(640, read.getWidth(), "width");
               checkEq(480, read.getHeight(), "height");
               checkEq((1L << 40) + 3, read.getDuration(), "duration");
               foundImage = true;
            }
         }
         check(foundImage, "image read back");
         task.closeSession(reader);
         task.closeSession(writer);
      }));
      cases.add(new Case("saveNode reports start, progress 0, end", () -> {
         itessary.ISession session = openSession(user, password);
         def.Folder folder = def.Folder.Create(ctx);
         folder.setName("progress");
         RecordingTask recording = new RecordingTask();
         recording.saveNode(session, folder);
         checkEq(List.of("start", "changed 0", "end"), recording.events, "progress calls");
         recording.close();
         task.rollbackSession(session);
         task.closeSession(session);
      }));
      cases.add(new Case("lockObject without lock type", () -> {
         itessary.ISession session = openSession(user, password);
         icommon.IException e = thrown(() -> task.lockObject(session, 1L, null));
         checkEq("Lock type is not defined", e.getMessage(), "message");
         checkEq(0, e.type(), "kind");
         task.closeSession(session);
      }));
      cases.add(new Case("at(size()): bad index, null", () -> {
         def.MediaV media = def.MediaV.Create(ctx);
         media.Add(def.Image.Create(ctx));
         check(media.at(0) instanceof def.Image, "first object");
         icommon.IException e = thrown(() -> media.at(media.size()));
         checkEq(5, e.type(), "kind");
      }));
      cases.add(new Case("fetch direction: Forward first, null refused and unchanged", () -> {
         def.MediaV media = def.MediaV.Create(ctx);
         checkEq(itessary.IFetchDirection.Forward, media.fetchDirection(), "new collection");
         media.setFetchDirection(itessary.IFetchDirection.Backwards);
         icommon.IException e = thrown(() -> media.setFetchDirection(null));
         checkEq("Fetch direction is not defined", e.getMessage(), "message");
         checkEq("Java_itessary_IClassObjectV_setFetchDirection", e.function(), "function");
         checkEq(itessary.IFetchDirection.Backwards, media.fetchDirection(), "unchanged");
      }));
      cases.add(new Case("destroyed collection: Object is null", () -> {
         def.MediaV media = def.MediaV.Create(ctx);
         media.close();
         icommon.IException e = thrown(() -> media.size());
         checkEq(6, e.type(), "kind");
         checkEq("Object is null", e.getMessage(), "message");
      }));
      cases.add(new Case("malformed scope: the parser's exception", () -> {
         icommon.IException e = thrown(() -> itessary.IScope.Create(ctx, "Folder{"));
         checkEq(2, e.type(), "kind");
      }));
      cases.add(new Case("file infos: next free path, names", () -> {
         java.nio.file.Path dir = java.nio.file.Files.createTempDirectory("jnifiles");
         try {
            String prefix = dir.toString() + "/";
            checkEq(prefix + "a.txt", itessary.IFileInfo.getNextFreeFilePath(ctx, "a.txt", prefix), "free");
            java.nio.file.Files.createFile(dir.resolve("a.txt"));
            checkEq(prefix + "a-1.txt", itessary.IFileInfo.getNextFreeFilePath(ctx, "a.txt", prefix), "taken");
            icommon.IException e = thrown(() -> itessary.IFileInfo.getNextFreeFilePath(ctx, "..", prefix));
            checkEq(0, e.type(), "kind of an empty base name");
            try (itessary.IFileInfo info = itessary.IFileInfo.Create("photo.jpg", "")) {
               checkEq("photo.jpg", info.fileName(), "name");
               check(info.setFileName("other.png"), "name changed");
               checkEq("other.png", info.fileName(), "new name");
               try (itessary.IVariantEx v = new itessary.IVariantEx(info); itessary.IFileInfo back = v.toFileInfo()) {
                  checkEq("other.png", back.fileName(), "through a value");
               }
               icommon.IByteBuffer cache = info.memCache();
               check(cache != null, "memory cache before a load is an object");
               checkEq(0L, cache.size(), "empty memory cache size");
               checkEq(0, cache.data().length, "empty memory cache bytes");
               cache.close();
            }
         } finally {
            java.nio.file.Files.deleteIfExists(dir.resolve("a.txt"));
            java.nio.file.Files.delete(dir);
         }
      }));
      cases.add(new Case("scope lists: add, count, clone, bad index", () -> {
         try (itessary.IScopeV scopes = itessary.IScopeV.Create();
              itessary.IScope folder = itessary.IScope.Create(ctx, "Folder")) {
            folder.setName("folders");
            scopes.addScope(folder);
            checkEq(1, scopes.scopeCount(), "count");
            try (itessary.IScopeV copy = scopes.Clone(); itessary.IScope first = copy.scope(0)) {
               checkEq("folders", first.name(), "clone's scope");
            }
            icommon.IException e = thrown(() -> scopes.scope(1));
            checkEq(5, e.type(), "kind");
         }
      }));
      cases.add(new Case("user data keeps a Java object", () -> {
         def.Folder folder = def.Folder.Create(ctx);
         checkEq(null, folder.userData(), "none at first");
         StringBuilder data = new StringBuilder("mine");
         folder.setUserData(data);
         check(folder.userData() == data, "the same object");
         folder.setUserData(null);
         checkEq(null, folder.userData(), "cleared");
      }));
      cases.add(new Case("user data is released with its node", () -> {
         // The node goes while it still holds its datum: the bridge's
         // reference must go with it, so that the datum can be collected.
         java.lang.ref.WeakReference<Object> released = userDataOfClosedNode(false);
         java.lang.ref.WeakReference<Object> replaced = userDataOfClosedNode(true);
         for (int i = 0; i < 20 && (released.get() != null || replaced.get() != null); ++i)
            System.gc();
         checkEq(null, released.get(), "datum of a closed node");
         checkEq(null, replaced.get(), "datum replaced before");
      }));
      cases.add(new Case("association objects: generated classes by end", () -> {
         def.Folder folder = def.Folder.Create(ctx);
         def.Image image = def.Image.Create(ctx);
         itessary.IAssocObjectV links = folder.getMediaAssocV();
         checkEq("def.Folder_MediaV_F", links.getClass().getName(), "collection class");
         itessary.IAssocObject link = links.Attach(image);
         checkEq("def.Folder_Media_F", link.getClass().getName(), "link class");
         checkEq((short) 1, link.toClassPos(), "end");
         check(link.classObject() instanceof def.Image, "linked object: " + link.classObject().getClass().getName());
         checkEq(1L, links.size(), "size");
         checkEq(0L, links.indexOf(link), "index");
         check(folder.getMediaV().at(0) instanceof def.Image, "navigator");
         itessary.IAssocObject back = image.getFolderAssoc();
         checkEq("def.Folder_Media_B", back.getClass().getName(), "reverse link class");
         checkEq((short) 0, back.toClassPos(), "reverse end");
         check(image.getFolder() instanceof def.Folder, "reverse navigator");
      }));
      cases.add(new Case("a built-in class object is itessary's own class", () -> {
         ischema.IClass builtIn = ctx.rootPackage().findClassById(-2);
         checkEq("IClassObject", builtIn.name(), "built-in class -2");
         try (itessary.IClassObject object = itessary.IClassObject.Create(ctx, builtIn.typeId())) {
            checkEq("itessary.IClassObject", object.getClass().getName(), "class of the object");
         }
      }));
      cases.add(new Case("a value holding an object gives it back in its class", () -> {
         def.Image image = def.Image.Create(ctx);
         image.setWidth(12);
         try (itessary.IVariantEx v = new itessary.IVariantEx(image)) {
            checkEq(icommon.IType.IV_OBJECT, v.type(), "type");
            itessary.IObject back = v.toIObject();
            check(back instanceof def.Image, "class: " + back.getClass().getName());
            checkEq(12, ((def.Image) back).getWidth(), "same node");
         }
      }));
      cases.add(new Case("schema: root package, classes, fields, associations", () -> {
         ischema.IPackage root = ctx.rootPackage();
         checkEq(null, root.parent(), "parent of the root");
         checkEq(root.id(), root.rootPackage().id(), "root of the root");
         ischema.IClass media = root.findClassByTypeId(def.Media.TYPE_ID);
         checkEq("Media", media.name(), "class by type id");
         checkEq("def.Media", media.javaQualifiedName(), "Java name");
         checkEq(root.id(), media.ownerPackage().id(), "owner package");
         ischema.IClass image = root.findClassByQualifiedName("Image");
         checkEq("Media", image.generalization().parent().name(), "parent class");
         checkEq(1, media.parentFrom(image), "Media one step above Image");
         checkEq(-1, image.parentFrom(media), "Image not above Media");
         checkEq(icommon.IType.IV_STRING, root.findClassByQualifiedName("Folder").findFieldByName("name", true).type(),
                 "text field");
         checkEq(icommon.IType.IV_EMPTY, media.findFieldByName("icon", true).type(), "file field: code 0");
         checkEq(icommon.IType.IV_INT64, media.findFieldByName("duration", true).type(), "64-bit field");
         ischema.IAssociation folderMedia = root.findAssociationByQualifiedName("Folder_Media");
         check(folderMedia.typeEx(0) instanceof ischema.IClass, "end 0 is a class");
         checkEq("Folder", folderMedia.clazz(0).name(), "class at end 0");
         checkEq("Media", folderMedia.role(1), "role at end 1");
         checkEq(-1, folderMedia.multiplicity(1).maxAssoc(), "unbounded end");
         icommon.IException e = thrown(() -> folderMedia.role(2));
         checkEq(0, e.type(), "kind of end 2");
         checkEq(null, root.findClassByTypeId(12345L), "no such class");
      }));
      cases.add(new Case("a class object's schema type", () -> {
         def.Image image = def.Image.Create(ctx);
         checkEq("Image", image.clazz().name(), "clazz");
         check(image.typeEx() instanceof ischema.ITypeEx, "typeEx");
         checkEq(def.Image.TYPE_ID, image.typeEx().typeId(), "type id");
      }));
      cases.add(new Case("scope items: order-by errors, terms, attributes", () -> {
         try (itessary.IScope scope = itessary.IScope.Create(ctx, "Folder{Media}");
              itessary.IScopeItem root = scope.rootScopeItem()) {
            checkEq("Folder", root.typeEx().name(), "root item's type");
            checkEq(1, root.subScopeItemCount(), "sub items");
            icommon.IException none = thrown(() -> root.setOrderByStr(","));
            checkEq("No valid term specified", none.getMessage(), "no term");
            icommon.IException word = thrown(() -> root.setOrderByStr("name UPWARDS"));
            checkEq("Expected ASC or DESC, found: UPWARDS", word.getMessage(), "wrong word");
            root.setOrderByStr("name DESC");
            checkEq("name DESC", root.orderByStr(), "order by");
            root.setSelectStr("name");
            checkEq(1, root.selectTermCount(), "select terms");
            def.Folder folder = def.Folder.Create(ctx);
            folder.setName("termed");
            try (itessary.ITerm term = root.selectTerm(0); itessary.IVariantEx value = term.value(folder)) {
               checkEq("termed", value.toString(), "term value");
               checkEq(icommon.IType.IV_STRING, term.type(), "term type");
            }
            try (itessary.IScopeItemAttr attr = root.rootScopeItemAttr()) {
               attr.setWhereStr("name == 'x'");
               checkEq("name == 'x'", attr.whereStr(), "where");
            }
            try (itessary.IScopeItem media = scope.findScopeItemByPath("Folder->Media")) {
               checkEq("Folder_Media", media.typeEx().name(), "association item by path");
            }
            icommon.IException unknown = thrown(() -> scope.findScopeItemByPath("Folder->Template"));
            checkEq("Type not found: Template", unknown.getMessage(), "no such type below Folder");
         }
      }));
      cases.add(new Case("roles: the administrator in the role context", () -> {
         itessary.IRoleContext roles = ctx.roleContext();
         ischema.IUser admin = null;
         for (int i = 0; i < roles.userCount(); ++i)
            if (roles.user(i).name().equals("admin"))
               admin = roles.user(i);
         check(admin != null, "admin listed");
         check(admin.isAdmin(), "admin is administrator");
         checkEq(admin.id(), roles.findUserById(admin.id()).id(), "by id");
         checkEq("adminGroup", admin.ownerGroup(0).name(), "first group");
         check(roles.rootGroup() != null, "root group");
         checkEq(null, roles.findUserById(-12345), "no such user");
      }));
      cases.add(new Case("node views over a collection", () -> {
         def.FolderV folders = def.FolderV.Create(ctx);
         def.Folder a = def.Folder.Create(ctx);
         a.setName("b");
         def.Folder b = def.Folder.Create(ctx);
         b.setName("a");
         folders.Add(a);
         folders.Add(b);
         try (itessary.IScope scope = itessary.IScope.Create(ctx, "Folder");
              itessary.INodeView view = itessary.INodeView.Create(folders, scope)) {
            check(view.node() instanceof def.FolderV, "root node: " + view.node().getClass().getName());
            checkEq(2L, view.subNodeViewCount(), "sub views");
            view.sortByTerms("name");
            try (itessary.INodeView first = view.subNodeView(0)) {
               checkEq("a", ((def.Folder) first.node()).getName(), "sorted first");
               checkEq(0L, first.position(), "position");
            }
            icommon.IException e = thrown(() -> view.subNodeView(2));
            checkEq(5, e.type(), "kind of a bad index");
         }
      }));
      cases.add(new Case("node-view model: events of a collection, set twice, switched", () -> {
         def.FolderV first = def.FolderV.Create(ctx);
         def.FolderV second = def.FolderV.Create(ctx);
         def.Folder a = def.Folder.Create(ctx);
         a.setName("a");
         first.Add(a);
         try (itessary.IScope scope = itessary.IScope.Create(ctx, "Folder");
              itessary.INodeView firstView = itessary.INodeView.Create(first, scope);
              itessary.INodeView secondView = itessary.INodeView.Create(second, scope);
              RecordingModel model = new RecordingModel()) {
            model.setNodeView(firstView);
            model.setNodeView(firstView); // registered once
            def.Folder b = def.Folder.Create(ctx);
            b.setName("b");
            first.Add(b);
            ((def.Folder) first.at(0)).setName("a2");
            first.Delete(1);
            checkEq(List.of("rowsInserted " + def.FolderV.class.getName() + " 1 1", "dataChanged a2",
                            "rowsAboutToBeRemoved " + def.FolderV.class.getName() + " 1 1"),
                    model.events, "events of the first view");
            model.events.clear();
            model.setNodeView(secondView);
            first.Add(def.Folder.Create(ctx));
            second.Add(def.Folder.Create(ctx));
            checkEq(List.of("rowsInserted " + def.FolderV.class.getName() + " 0 0"), model.events,
                    "only the second view's events");
            model.setNodeView(null);
            model.events.clear();
            second.Add(def.Folder.Create(ctx));
            checkEq(List.of(), model.events, "detached");
         }
      }));
      cases.add(new Case("Java threads wrap nodes of several classes at once", () -> {
         // Each thread has its own graph (a graph belongs to one thread);
         // the first look-ups of each generated class race into the
         // bridge's class cache.
         final int threads = 4;
         final int rounds = 200;
         final List<String> problems = java.util.Collections.synchronizedList(new ArrayList<>());
         List<Thread> started = new ArrayList<>();
         for (int t = 0; t < threads; ++t) {
            final int index = t;
            Thread thread = new Thread(() -> {
               try {
                  def.MediaV media = def.MediaV.Create(ctx);
                  media.Add(index % 2 == 0 ? def.Image.Create(ctx) : def.Video.Create(ctx));
                  Class<?> expected = index % 2 == 0 ? def.Image.class : def.Video.class;
                  for (int r = 0; r < rounds; ++r)
                     if (media.at(0).getClass() != expected)
                        problems.add("thread " + index + ": " + media.at(0).getClass().getName());
               } catch (Throwable e) {
                  problems.add("thread " + index + ": " + e);
               }
            });
            thread.start();
            started.add(thread);
         }
         for (Thread thread : started)
            thread.join();
         checkEq(List.of(), problems, "problems");
      }));
      return cases;
   }

   static int runCases() throws Exception
   {
      System.loadLibrary("tessary");
      itessary.IApplication.startup(config);
      application = host == null ? itessary.IApplication.Create() : itessary.IApplication.Create(host, port);
      task = new itessary.IServerTask();
      task.connectApplication(application);
      ctx = task.getServiceCtx(application, SERVICE);

      int passed = 0;
      int failed = 0;
      for (Case c : cases()) {
         try {
            c.body.run();
            ++passed;
         } catch (icommon.IException e) {
            ++failed;
            System.out.println("FAIL " + c.name + ": " + e.format());
         } catch (Throwable e) {
            ++failed;
            System.out.println("FAIL " + c.name + ": " + e);
         }
      }
      System.out.println(passed + " passed, " + failed + " failed");
      task.disconnectApplication(application);
      task.close();
      return failed == 0 ? 0 : 1;
   }

   public static void main(String[] args) throws Exception
   {
      switch (args.length > 0 ? args[0] : "") {
      case "cases":
         config = args[1];
         user = args[2];
         password = args[3];
         if (args.length == 6) {
            host = args[4];
            port = Integer.parseInt(args[5]);
         }
         System.exit(runCases());
         break;
      case "start":
         System.loadLibrary("tessary");
         try {
            itessary.IApplication.startup(args[1]);
            itessary.IApplication app = itessary.IApplication.Create();
            try (itessary.IServerTask t = new itessary.IServerTask()) {
               t.connectApplication(app);
               t.getServiceCtx(app, args[2]);
            }
            System.out.println("connected");
         } catch (icommon.IException e) {
            System.out.println("refused: " + e.getMessage());
         }
         System.exit(0);
         break;
      case "load":
         try {
            System.loadLibrary("tessary");
            System.out.println("loaded");
         } catch (Throwable e) {
            System.out.println("load failed: " + e.getMessage());
         }
         System.exit(0);
         break;
      default:
         System.out.println("usage: Driver cases CONFIG USER PASSWORD | start CONFIG SERVICE | load");
         System.exit(2);
      }
   }
}
